#include "driver/banner.h"

#include <cstdio>
#include <ctime>

#include "support/messages.h"
#include "support/settings.h"

namespace zuk {

const char* const ZUK_VERSION = "1.0";
const char* const ZUK_RELEASE_DATE = "22 Dec 2026";

namespace {
bool banner_shown = false;

// "yyyy/mm/dd hh:mm GMT" of the current time.
const char* current_time_text() {
    static char text[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::snprintf(text, sizeof text, "%4d/%02d/%02d %02d:%02d GMT", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min);
    return text;
}
}  // namespace

void show_banner() {
    if (settings().quiet || banner_shown) return;
    banner_shown = true;
    std::fprintf(stderr, translate("zuk %s - public-key encryption and signatures for files and mail.\n"),
                 ZUK_VERSION);
    std::fputs(translate("(c) 2026 the zuk developers.  Free software, without any warranty.\n"), stderr);
    std::fprintf(stderr, translate(" %s\n"), ZUK_RELEASE_DATE);
    std::fputs(translate("Linux edition.\n"), stderr);
    msg("Current time: %s\n", current_time_text());
}

void reset_banner() { banner_shown = false; }

}  // namespace zuk
