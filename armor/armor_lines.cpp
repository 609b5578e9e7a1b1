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

}  // namespace

void ArmorLineReader::attach(FILE* file) {
    f = file;
    pos = end = lf = 0;
}

bool ArmorLineReader::fill() {
    // Asked afresh each time: the stream may have been read or moved
    // directly since the last fill.
    base = std::ftell(f);
    pos = 0;
    end = std::fread(buf.data(), 1, buf.size(), f);
    find_lf();
    return end > 0;
}

void ArmorLineReader::find_lf() {
    const void* p = std::memchr(buf.data() + pos, '\n', end - pos);
    lf = p ? size_t(static_cast<const char*>(p) - buf.data()) : end;
}

bool ArmorLineReader::next(char* line, size_t& len) {
    len = 0;
    size_t total = 0;        // characters of the line so far, kept or not
    bool long_tail = false;  // a character other than a blank from TAIL_FROM on
    bool any = false;
    for (;;) {
        if (pos == end && !fill()) break;
        any = true;
        if (lf < pos) find_lf();
        size_t stop = lf;
        const void* cr = std::memchr(buf.data() + pos, '\r', stop - pos);
        if (cr) stop = size_t(static_cast<const char*>(cr) - buf.data());
        const char* seg = buf.data() + pos;
        size_t n = stop - pos;
        size_t take = std::min(n, KEEP - len);
        std::memcpy(line + len, seg, take);
        len += take;
        if (!long_tail && total + n > TAIL_FROM) {
            size_t from = total < TAIL_FROM ? TAIL_FROM - total : 0;
            long_tail = any_not_blank(seg + from, n - from);
        }
        total += n;
        pos = stop;
        if (pos == end) continue;  // the line goes on past the buffer
        if (buf[pos++] == '\r' && (pos < end || fill()) && buf[pos] == '\n') pos++;
        break;
    }
    line[len] = '\0';
    if (!any) return false;
    if (!long_tail)
        while (len > 0 && is_blank(line[len - 1])) line[--len] = '\0';
    return true;
}

long ArmorLineReader::tell() const {
    // With nothing buffered the stream stands where the reader does.
    if (pos == end) return std::ftell(f);
    return base < 0 ? -1 : base + long(pos);
}

bool ArmorLineReader::seek(long offset) {
    if (pos < end && base >= 0 && offset >= base && offset <= base + long(end)) {
        pos = size_t(offset - base);
        find_lf();
        return true;
    }
    if (std::fseek(f, offset, SEEK_SET) != 0) return false;
    pos = end = lf = 0;
    return true;
}

void ArmorLineReader::release() {
    if (pos < end && base >= 0) std::fseek(f, base + long(pos), SEEK_SET);
    pos = end = lf = 0;
}

}  // namespace zuk
