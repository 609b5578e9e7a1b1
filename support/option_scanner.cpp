// The option scanner: one letter per call, arguments attached or following,
// "+text" returned whole as a setting.
#include "support/option_scanner.h"

#include <cstdio>
#include <cstring>

namespace zuk {

namespace {
int index_ = 1;             // argument being scanned
int position = 1;           // next letter within it
const char* arg = nullptr;  // argument of the last option, or the setting text
bool report_errors = true;

void complain(char** argv, const char* what, int letter) {
    if (report_errors) std::fprintf(stderr, "%s%s%c\n", argv[0], what, letter);
}

// Moves to the next letter, or to the next argument when this one is used up.
void step_letter(char** argv) {
    if (argv[index_][++position] == '\0') {
        index_++;
        position = 1;
    }
}
}  // namespace

int scan_option(int argc, char** argv, const char* optstring) {
    if (position == 1) {
        if (index_ >= argc) return -1;
        const char* a = argv[index_];
        if ((a[0] != '-' && a[0] != '+') || a[1] == '\0') return -1;
        if (std::strcmp(a, "--") == 0) {
            index_++;
            return -1;
        }
        if (a[0] == '+') {
            index_++;
            arg = a + 1;
            return '+';
        }
    }
    int c = static_cast<unsigned char>(argv[index_][position]);
    const char* opt_entry = c == ':' ? nullptr : std::strchr(optstring, c);
    if (!opt_entry) {
        complain(argv, ": illegal option -- ", c);
        step_letter(argv);
        return 0;
    }
    if (opt_entry[1] == ':') {
        if (argv[index_][position + 1] != '\0') {
            arg = &argv[index_][position + 1];
            index_++;
        } else if (++index_ >= argc) {
            complain(argv, ": option requires an argument -- ", c);
            position = 1;
            return 0;
        } else {
            arg = argv[index_++];
        }
        position = 1;
        return c;
    }
    arg = nullptr;
    step_letter(argv);
    return c;
}

int option_index() { return index_; }

void set_option_index(int index) {
    index_ = index;
    position = 1;
}

const char* option_arg() { return arg; }

void set_option_errors(bool on) { report_errors = on; }

void reset_option_scanner() {
    index_ = 1;
    position = 1;
    arg = nullptr;
    report_errors = true;
}

}  // namespace zuk
