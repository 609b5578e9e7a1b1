#include "driver/long_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/help.h"
#include "driver/run_state.h"
#include "support/exit.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/version.h"

namespace zuk {

namespace {

// One line on standard output, exit 0: for scripts and package tools.
[[noreturn]] void print_version() {
    std::printf("zuk %s\n", ZUK_VERSION);
    std::fflush(nullptr);
    std::exit(0);
}

struct LongOption {
    const char* name;  // without the leading "--"
    void (*apply)();
};

// A long option with a value, given as the next argument or after '='.
struct LongValueOption {
    const char* name;
    void (*apply)(const char* value);
};

// The listings for programs and pictures: flags the key dispatcher reads.
void choose_colons() { driver_state().colons = true; }
void choose_trust_graph() { driver_state().trust_graph = true; }

// The status stream's descriptor; the stream opens once all options are
// read, so that it wins over the configuration file's STATUSFD.
void choose_status_fd(const char* value) {
    char* end = nullptr;
    errno = 0;
    long number = value ? std::strtol(value, &end, 10) : -1;
    if (!value || *value == '\0' || *end != '\0' || errno != 0 || number < 0 || number > INT_MAX) {
        msg("\n\aError: --status-fd '%s' is not a descriptor number.\n", value ? value : "");
        exitZUK(5);
    }
    settings().STATUSFD = static_cast<int>(number);
}

const LongOption LONG_OPTIONS[] = {
    {"help", print_help},
    {"version", print_version},
    {"colons", choose_colons},
    {"trust-graph", choose_trust_graph},
};

const LongValueOption LONG_VALUE_OPTIONS[] = {
    {"status-fd", choose_status_fd},
};

}  // namespace

int apply_long_option(int argc, char** argv, int index) {
    const char* arg = argv[index];
    if (std::strncmp(arg, "--", 2) != 0) return 0;
    const char* name = arg + 2;
    for (const LongOption& option : LONG_OPTIONS) {
        if (std::strcmp(name, option.name) == 0) {
            option.apply();
            return 1;
        }
    }
    for (const LongValueOption& option : LONG_VALUE_OPTIONS) {
        size_t len = std::strlen(option.name);
        if (std::strncmp(name, option.name, len) != 0) continue;
        if (name[len] == '=') {
            option.apply(name + len + 1);
            return 1;
        }
        if (name[len] == '\0') {
            option.apply(index + 1 < argc ? argv[index + 1] : nullptr);
            return 2;
        }
    }
    return 0;
}

bool prints_text_only(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) return true;
    return false;
}

}  // namespace zuk
