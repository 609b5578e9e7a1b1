#include "driver/long_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/help.h"
#include "driver/run_state.h"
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

// The listings for programs and pictures: flags the key dispatcher reads.
void choose_colons() { driver_state().colons = true; }
void choose_trust_graph() { driver_state().trust_graph = true; }

const LongOption LONG_OPTIONS[] = {
    {"help", print_help},
    {"version", print_version},
    {"colons", choose_colons},
    {"trust-graph", choose_trust_graph},
};

}  // namespace

bool apply_long_option(const char* arg) {
    if (std::strncmp(arg, "--", 2) != 0) return false;
    for (const LongOption& option : LONG_OPTIONS) {
        if (std::strcmp(arg + 2, option.name) == 0) {
            option.apply();
            return true;
        }
    }
    return false;
}

bool prints_text_only(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) return true;
    return false;
}

}  // namespace zuk
