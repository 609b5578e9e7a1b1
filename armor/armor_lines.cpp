// The armor line reader: lines found with memchr in a buffer of the
// reader's own, so that a line costs two scans and one copy instead of a
// call for each character.
#include <algorithm>
#include <cstring>

#include "armor/armor.h"

namespace zuk {

namespace {

constexpr size_t KEEP = ARMOR_LINE_BUF - 1;  // characters of a line kept
// From this character index on, a character that is not blank keeps the
// blanks at the end of the kept part.
constexpr size_t TAIL_FROM = KEEP - 1;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// True when a character other than a blank is among p[0..n).
bool any_not_blank(const char* p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (!is_blank(p[i])) return true;
    return false;
}

// Sets lf to the next LF at or after pos.
void find_lf(ArmorLineReader& in) {
    const void* p = std::memchr(in.buf.data() + in.pos, '\n', in.end - in.pos);
    in.lf = p ? size_t(static_cast<const char*>(p) - in.buf.data()) : in.end;
}

// Refills the buffer from the stream: false at the end of the input.
bool fill(ArmorLineReader& in) {
    // Asked afresh each time: the stream may have been read or moved
    // directly since the last fill.
    in.base = std::ftell(in.f);
    in.pos = 0;
    in.end = std::fread(in.buf.data(), 1, in.buf.size(), in.f);
    find_lf(in);
    return in.end > 0;
}

// Drops what is buffered.
void empty(ArmorLineReader& in) { in.pos = in.end = in.lf = 0; }

}  // namespace

void attach_armor_lines(ArmorLineReader& in, FILE* f) {
    in.f = f;
    empty(in);
}

char* read_armor_line(char* buf, ArmorLineReader& in, size_t& len) {
    len = 0;
    size_t total = 0;        // characters of the line so far, kept or not
    bool long_tail = false;  // a character other than a blank from TAIL_FROM on
    bool any = false;
    for (;;) {
        if (in.pos == in.end && !fill(in)) break;
        any = true;
        if (in.lf < in.pos) find_lf(in);
        size_t stop = in.lf;
        const void* cr = std::memchr(in.buf.data() + in.pos, '\r', stop - in.pos);
        if (cr) stop = size_t(static_cast<const char*>(cr) - in.buf.data());
        const char* seg = in.buf.data() + in.pos;
        size_t n = stop - in.pos;
        size_t take = std::min(n, KEEP - len);
        std::memcpy(buf + len, seg, take);
        len += take;
        if (!long_tail && total + n > TAIL_FROM) {
            size_t from = total < TAIL_FROM ? TAIL_FROM - total : 0;
            long_tail = any_not_blank(seg + from, n - from);
        }
        total += n;
        in.pos = stop;
        if (in.pos == in.end) continue;  // the line goes on past the buffer
        if (in.buf[in.pos++] == '\r' && (in.pos < in.end || fill(in)) && in.buf[in.pos] == '\n') in.pos++;
        break;
    }
    buf[len] = '\0';
    if (!any) return nullptr;
    if (!long_tail)
        while (len > 0 && is_blank(buf[len - 1])) buf[--len] = '\0';
    return buf;
}

long armor_lines_tell(const ArmorLineReader& in) {
    // With nothing buffered the stream stands where the reader does.
    if (in.pos == in.end) return std::ftell(in.f);
    return in.base < 0 ? -1 : in.base + long(in.pos);
}

bool armor_lines_seek(ArmorLineReader& in, long offset) {
    if (in.pos < in.end && in.base >= 0 && offset >= in.base && offset <= in.base + long(in.end)) {
        in.pos = size_t(offset - in.base);
        find_lf(in);
        return true;
    }
    if (std::fseek(in.f, offset, SEEK_SET) != 0) return false;
    empty(in);
    return true;
}

void release_armor_lines(ArmorLineReader& in) {
    if (in.pos < in.end && in.base >= 0) std::fseek(in.f, in.base + long(in.pos), SEEK_SET);
    empty(in);
}

}  // namespace zuk
