// Packet headers, version checks, timestamps and length-prefixed text.
#include "format/framing.h"

#include <cstring>
#include <ctime>

#include "support/buffered_file.h"
#include "support/messages.h"
#include "support/settings.h"

namespace zuk {

bool is_ctb_known(uint8_t byte) {
    if (!(byte & CTB_DESIGNATOR)) return false;
    switch (packet_type(byte)) {
    case CTB_SESSION_KEY:
    case CTB_SIGNATURE:
    case CTB_SECRET_KEY:
    case CTB_PUBLIC_KEY:
    case CTB_COMPRESSED:
    case CTB_CKE:
    case CTB_LITERAL_DATA_ALT:
    case CTB_LITERAL_DATA:
        return true;
    // Trust, user ID and comment packets land here although their types are defined, as does a
    // byte with bit 6 set: 0xC1 gives type 16.
    default:
        return false;
    }
}

int packet_length_size(uint8_t ctb) {
    static const int sizes[4] = {1, 2, 4, 0};
    return sizes[packet_length_code(ctb)];
}

long parse_packet_length(uint8_t ctb, const uint8_t* field, size_t avail) {
    size_t n = size_t(packet_length_size(ctb));
    if (n == 0) return PACKET_LENGTH_NONE;
    if (avail < n) return PACKET_LENGTH_CUT;
    long len = 0;
    // For CTB 0x99 the field has two bytes, and 01 02 gives 258.
    for (size_t i = 0; i < n; i++) len = (len << 8) | field[i];
    return len;
}

long read_packet_length(uint8_t ctb, FILE* f) {
    uint8_t field[4];
    // Code 3 asks for zero bytes, so the file position stays put and the unset field is not looked
    // at.
    size_t got = fread(field, 1, size_t(packet_length_size(ctb)), f);
    return parse_packet_length(ctb, field, got);
}

long read_packet_length(uint8_t ctb, BufferedFile& f) {
    size_t avail = 0;
    const uint8_t* field = buffered_view(f, size_t(packet_length_size(ctb)), &avail);
    f.pos += off64_t(avail);
    return parse_packet_length(ctb, field, avail);
}

int put_packet_header(uint8_t* out, int type, uint32_t length, bool force_four) {
    int code;
    int n;
    if (!force_four && length <= 0xFF) {
        code = 0;
        n = 1;
    } else if (!force_four && length <= 0xFFFF) {
        code = 1;
        n = 2;
    } else {
        code = 2;
        n = 4;
    }
    out[0] = ctb_byte(type, code);
    // Type 2 with length 300 gives 0x89 0x01 0x2C and a return value of 3.
    for (int i = 0; i < n; i++) out[1 + i] = uint8_t(length >> (8 * (n - 1 - i)));
    return 1 + n;
}

int write_packet_header(FILE* f, int type, uint32_t length, bool force_four) {
    uint8_t buf[5];
    int n = put_packet_header(buf, type, length, force_four);
    // stdio may hold these bytes in its buffer, so a full disk can show up only at a later flush
    // or close.
    if (fwrite(buf, 1, size_t(n), f) != size_t(n)) return -1;
    return n;
}

void unsupported_format_msg() {
    msg("\n\aUnsupported packet format - you need a newer version of ZUK for this file.\n");
}

bool known_version(uint8_t version) { return version == 2 || version == 3; }

int check_version(uint8_t version) {
    if (known_version(version)) return 0;
    unsupported_format_msg();
    return 1;
}

int check_field_value(uint8_t found, uint8_t expected) {
    if (found == expected) return 0;
    unsupported_format_msg();
    return 1;
}

uint32_t current_timestamp(uint32_t* out) {
    // The sum is unsigned, so a negative TZFIX wraps modulo 2^32 and is in effect subtracted.
    uint32_t t = uint32_t(uint32_t(time(nullptr)) + uint32_t(settings().TZFIX));
    if (out) *out = t;
    return t;
}

namespace {

// Year, month (1-12) and day (1-31) of a timestamp. Every fourth year from
// 1972 is a leap year (no century rule), as the stored dates were always
// printed; dates before 1972 come out meaningless.
void timestamp_date(uint32_t timestamp, unsigned* year, unsigned* month, unsigned* day) {
    static const unsigned month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t d = timestamp / 86400;
    // 1970 and 1971 have 730 days, so b counts from 1 January 1972, the start of a four-year cycle
    // of 1461 days. An earlier date wraps to a huge value.
    uint32_t b = d - 730;
    *year = 1972 + (4 * b) / 1461;
    b -= (b / 1461) * 1461;
    unsigned i = 0;
    // Walks the 48 months of the cycle; i == 1 is February of its leap year. Day 1155 gives b =
    // 425: the twelve months of 1972 take 366, January 31 and February 28, leaving 0 at i = 14,
    // which is 1973/03/01.
    for (; i < 48; i++) {
        uint32_t len = month_days[i % 12] + (i == 1 ? 1 : 0);
        if (b < len) break;
        b -= len;
    }
    *month = (i % 12) + 1;
    *day = b + 1;
}

// Shared by all callers, and date_time_string overwrites it too, since it calls date_string.
char date_buffer[DATE_TEXT_SIZE];
char date_time_buffer[32];

}  // namespace

void date_text(uint32_t timestamp, char out[DATE_TEXT_SIZE]) {
    if (timestamp == 0) {
        // Ten blanks match the width of a printed date, so columns stay aligned.
        memset(out, ' ', 10);
        out[10] = '\0';
        return;
    }
    unsigned y, m, d;
    timestamp_date(timestamp, &y, &m, &d);
    // A wrapped date before 1972 yields a seven-digit year; the modulo keeps it to four.
    snprintf(out, DATE_TEXT_SIZE, "%4u/%02u/%02u", y % 10000, m, d);
}

const char* date_string(uint32_t timestamp) {
    date_text(timestamp, date_buffer);
    return date_buffer;
}

const char* date_time_string(uint32_t timestamp) {
    // Rounded to the nearest minute; the date is not advanced, so the last
    // 30 seconds of a day print as 24:00 of that day.
    uint32_t s = (timestamp % 86400) + 30;
    snprintf(date_time_buffer, sizeof date_time_buffer, "%s %02u:%02u GMT", date_string(timestamp),
             unsigned(s / 3600), unsigned((s / 60) % 60));
    return date_time_buffer;
}

void to_length_prefixed(char* buf) {
    size_t n = strlen(buf);
    if (n > 255) n = 255;
    // The ranges overlap, hence memmove, and the length goes in last because buf[0] still holds
    // the first character until the move. Text beyond 255 bytes is dropped.
    memmove(buf + 1, buf, n);
    buf[0] = char(uint8_t(n));
}

void to_terminated(char* buf) {
    // Where char is signed, a length above 127 would read as negative without the cast.
    size_t n = uint8_t(buf[0]);
    memmove(buf, buf + 1, n);
    buf[n] = '\0';
}

int read_file_head(const std::string& name, uint8_t* buf, int n) {
    // receive tests bit 7 of the first byte without checking the count, so an empty or unopened
    // file must leave a zero there.
    memset(buf, 0, size_t(n));
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) return -1;
    size_t got = fread(buf, 1, size_t(n), f);
    fclose(f);
    return int(got);
}

}  // namespace zuk
