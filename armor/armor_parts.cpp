// Finding the file of the next part of a multi-part armor by counting up
// the digits at the end of the current file's name.
#include <cstdio>
#include <string>

#include "armor/armor.h"

namespace zuk {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}

FILE* open_next_part(std::string& name) {
    std::string next = name;
    size_t i = next.size();
    while (i > 0 && is_digit(next[i - 1])) {
        if (next[i - 1] != '9') {
            next[i - 1]++;
            FILE* f = std::fopen(next.c_str(), "rb");
            if (f) name = next;
            return f;
        }
        next[i - 1] = '0';
        i--;
    }
    // All trailing digits were nines (or there were none): letter.as9 goes
    // on with letter.a10, or else letter.as10; letter.asc with letter.as1,
    // or else letter.asc1.
    if (i == 0) {
        next = "1" + next;
        FILE* f = std::fopen(next.c_str(), "rb");
        if (f) name = next;
        return f;
    }
    char saved = next[i - 1];
    next[i - 1] = '1';
    FILE* f = std::fopen(next.c_str(), "rb");
    if (!f) {
        next[i - 1] = saved;
        next = next.substr(0, i) + "1" + next.substr(i);
        f = std::fopen(next.c_str(), "rb");
    }
    if (f) name = next;
    return f;
}

}  // namespace zuk
