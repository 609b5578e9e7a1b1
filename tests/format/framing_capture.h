// Test helpers shared by the packet tests: capturing the message stream,
// and files made of given bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/messages.h"

namespace zuktest {

// Sends the message stream to a temporary file while alive; text() gives
// what was written so far.
class MessageCapture {
public:
    MessageCapture() : f_(tmpfile()), old_(zuk::msg_stream()) { zuk::set_msg_stream(f_); }
    ~MessageCapture() {
        zuk::set_msg_stream(old_ == stderr ? nullptr : old_);
        fclose(f_);
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    std::string text() {
        fflush(f_);
        long end = ftell(f_);
        std::string s(size_t(end), '\0');
        rewind(f_);
        size_t got = fread(s.data(), 1, s.size(), f_);
        s.resize(got);
        fseek(f_, 0, SEEK_END);
        return s;
    }

private:
    FILE* f_;
    FILE* old_;
};

inline std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(char(uint8_t(b)));
    return s;
}

// Deterministic pseudo-random bytes (xorshift), printable seed.
inline std::string random_bytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed ? seed : 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x >> 24);
    }
    return s;
}

// A temporary file holding the bytes, positioned at its start.
inline FILE* file_of(const std::string& s) {
    FILE* f = tmpfile();
    fwrite(s.data(), 1, s.size(), f);
    rewind(f);
    return f;
}

}  // namespace zuktest
