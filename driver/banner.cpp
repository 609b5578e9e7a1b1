/*
 * Prints the sign-on lines on standard error, at most once until reset, guarded by a flag private
 * to this code. The closing time line goes through msg instead.
 */
#include "driver/banner.h"

#include <cstdio>

#include "format/framing.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/version.h"

namespace zuk {

const char* const ZUK_RELEASE_DATE = "22 Dec 2026";

namespace {
bool banner_shown = false;
}  // namespace

void show_banner() {
    if (settings().quiet || banner_shown) return;
    // A quiet call returns before this, so the banner can still appear later if quiet is turned
    // off.
    banner_shown = true;
    std::fprintf(stderr, translate("zuk %s - public-key encryption and signatures for files and mail.\n"),
                 ZUK_VERSION);
    std::fputs(translate("(c) 2026 the zuk developers.  Free software, without any warranty.\n"), stderr);
    std::fprintf(stderr, translate(" %s\n"), ZUK_RELEASE_DATE);
    std::fputs(translate("Linux edition.\n"), stderr);
    msg("Current time: %s\n", date_time_string(current_timestamp()));
}

void reset_banner() { banner_shown = false; }

}  // namespace zuk
