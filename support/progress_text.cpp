/*
 * Builds the indicator's text by appending pieces to the caller's buffer: each helper writes at
 * the pointer it is given and returns the position just past its text. The helpers add no
 * terminating zero; progress_text puts it last. The room left is not checked on the way, so the
 * caps on sizes and duration bound the length: at most 58 characters.
 */
#include "support/progress_text.h"

#include <cstring>

namespace zuk {

namespace {

// Appends the decimal digits of a number that is not negative.
char* put_number(char* p, long long n) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) *p++ = digits[--count];
    return p;
}

char* put_text(char* p, const char* text) {
    size_t len = std::strlen(text);
    std::memcpy(p, text, len);
    return p + len;
}

// Appends a count of bytes as megabytes with one decimal ("12.3 MB"), up to
// a petabyte.
char* put_megabytes(char* p, long long bytes) {
    constexpr long long MB = 1024 * 1024;
    // Whole megabytes are split off first so that the product with 10 cannot overflow. The tenth
    // is cut, not rounded: 12900000 bytes are 12 MB and 317088 bytes over, giving 123 tenths.
    long long tenths = bytes / MB * 10 + bytes % MB * 10 / MB;
    if (tenths > 9999999999LL) tenths = 9999999999LL;
    p = put_number(p, tenths / 10);
    *p++ = '.';
    *p++ = static_cast<char>('0' + tenths % 10);
    return put_text(p, " MB");
}

char* put_two_digits(char* p, long long n) {
    *p++ = static_cast<char>('0' + n / 10);
    *p++ = static_cast<char>('0' + n % 10);
    return p;
}

// Appends a duration as M:SS, or H:MM:SS from an hour on, at most 99:59:59.
char* put_duration(char* p, long long seconds) {
    if (seconds > 99 * 3600 + 59 * 60 + 59) seconds = 99 * 3600 + 59 * 60 + 59;
    long long hours = seconds / 3600, minutes = seconds / 60 % 60;
    if (hours > 0) {
        p = put_number(p, hours);
        *p++ = ':';
        p = put_two_digits(p, minutes);
    } else {
        p = put_number(p, minutes);
    }
    *p++ = ':';
    return put_two_digits(p, seconds % 60);
}

}  // namespace

size_t progress_text(char* buf, const ProgressFigures& f) {
    char* p = put_text(buf, " [");
    if (f.total > 0) {
        long long done = f.done < f.total ? f.done : f.total;
        // The product with 100 can pass the range of long long, hence the wider type.
        p = put_number(p, static_cast<long long>(static_cast<__int128>(done) * 100 / f.total));
        p = put_text(p, "% of ");
        p = put_megabytes(p, f.total);
    } else {
        p = put_megabytes(p, f.done);
    }
    p = put_text(p, ", ");
    p = put_megabytes(p, f.rate);
    p = put_text(p, "/s");
    if (f.total > 0 && f.rate > 0) {
        long long left = f.total > f.done ? f.total - f.done : 0;
        p = put_text(p, ", ");
        // Rounds up, so that 0:00 means nothing is left: 250 bytes at 100 a second give 349 / 100
        // = 3.
        p = put_duration(p, (left + f.rate - 1) / f.rate);
        p = put_text(p, " left");
    }
    *p++ = ']';
    *p = '\0';
    return static_cast<size_t>(p - buf);
}

}  // namespace zuk
