/*
 * Loops over write(2) until all bytes are out, formats numbers on the stack, and keeps the flag
 * that marks an interrupt exit.
 */
#include "support/signal_safe.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace zuk {

namespace {
volatile sig_atomic_t signal_exit = 0;
}

bool in_signal_exit() { return signal_exit != 0; }

void note_signal_exit() { signal_exit = 1; }

void safe_write(int fd, const char* text) { safe_write_bytes(fd, text, std::strlen(text)); }

bool safe_write_bytes(int fd, const char* bytes, size_t len) {
    while (len > 0) {
        ssize_t w = ::write(fd, bytes, len);
        if (w < 0 && errno == EINTR) continue;
        // errno stays as write left it: write_status_line tests it for EPIPE.
        if (w <= 0) return false;
        bytes += w;
        len -= static_cast<size_t>(w);
    }
    return true;
}

void safe_write_int(int fd, long value) {
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    bool negative = value < 0;
    // Unsigned subtraction gives the magnitude even of LONG_MIN, whose negation would overflow.
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // The body runs once for 0, giving "0"; stopping at i == 1 leaves room for the sign.
    do {
        digits[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && i > 1);
    if (negative) digits[--i] = '-';
    safe_write(fd, digits + i);
}

}  // namespace zuk
