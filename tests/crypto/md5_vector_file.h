// Reads the paragraph-per-case vector files of tests/vectors/crypto: lines
// "name = value", '#' comments, cases separated by blank lines. Shared by
// the digest and IDEA tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/test_util.h"

namespace zuktest {

using VectorCase = std::map<std::string, std::string>;

// A file that cannot be opened gives an empty list, not an error, so callers check that cases were
// found.
inline std::vector<VectorCase> read_vector_cases(const std::string& name) {
    std::ifstream in(test_data_path(name));
    std::vector<VectorCase> cases;
    VectorCase cur;
    std::string line;
    auto flush = [&] {
        if (!cur.empty()) cases.push_back(cur);
        cur.clear();
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        size_t eq = line.find(" =");
        if (eq == std::string::npos) continue;
        // In "text = ab" eq is 4 and the value starts at 7. A bare "text =" is shorter than that
        // and substr would throw, so it becomes an empty value.
        std::string value = line.size() > eq + 3 ? line.substr(eq + 3) : "";
        cur[line.substr(0, eq)] = value;
    }
    // The last case may stop at the end of the file with no blank line after it.
    flush();
    return cases;
}

// Hex digits (spaces ignored) to bytes.
inline std::vector<uint8_t> unhex(const std::string& hex) {
    std::vector<uint8_t> out;
    int nib = -1;
    for (char ch : hex) {
        int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        // Any character that is not a hex digit is skipped, not just spaces, and a single digit
        // left over at the end is dropped.
        if (v < 0) continue;
        if (nib < 0) {
            nib = v;
        } else {
            out.push_back(uint8_t(nib << 4 | v));
            nib = -1;
        }
    }
    return out;
}

// Writes lower case, so expected values compared with it as text must be lower case too.
inline std::string tohex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

}  // namespace zuktest
