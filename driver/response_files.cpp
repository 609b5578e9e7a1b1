#include "driver/response_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/exit.h"
#include "support/messages.h"
#include "support/run_flags.h"

namespace zuk {

namespace {

bool is_response_arg(const std::string& arg) { return arg.compare(0, 2, "-@") == 0; }

// The system's description of the last error, after "ZUK:", on standard error.
[[noreturn]] void response_file_error(int err) {
    std::fprintf(stderr, "ZUK: %s\n", std::strerror(err));
    exitZUK(3);
}

// A response file named "-" is standard input, unless that holds the data
// (filter mode, or "-" as the input): it cannot give both.
FILE* open_response_file(const std::string& name) {
    if (name != "-") return std::fopen(name.c_str(), "r");
    if (run_flags().filter_mode) {
        msg("\n\aError: standard input holds the data; it cannot hold the response file too.\n");
        exitZUK(3);
    }
    return stdin;
}

void append_file_lines(const std::string& name, std::vector<std::string>& out) {
    msg("\nIncluding \"%s\"...\n", name.c_str());
    FILE* f = open_response_file(name);
    if (!f) response_file_error(errno);
    char line[256];
    // Lines of at most 254 characters; a longer one continues as the next entry.
    while (std::fgets(line, 255, f)) {
        if (line[0] == '#') continue;
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\n' ||
                         line[n - 1] == '\r' || line[n - 1] == '\f' || line[n - 1] == '\v'))
            --n;
        out.emplace_back(line, n);
    }
    int failed = std::ferror(f);
    int err = errno;
    if (f != stdin) std::fclose(f);
    if (failed) response_file_error(err);
}

}  // namespace

std::vector<std::string> expand_response_files(const std::vector<std::string>& list) {
    bool any = false;
    for (const auto& arg : list) any = any || is_response_arg(arg);
    if (!any) return list;
    std::vector<std::string> out;
    out.reserve(128);
    for (size_t i = 0; i < list.size(); ++i) {
        if (!is_response_arg(list[i])) {
            out.push_back(list[i]);
            continue;
        }
        std::string name = list[i].substr(2);
        // "-@" alone takes the next argument; with none after it the empty
        // name fails to open like any missing file.
        if (name.empty() && i + 1 < list.size()) name = list[++i];
        append_file_lines(name, out);
    }
    return out;
}

}  // namespace zuk
