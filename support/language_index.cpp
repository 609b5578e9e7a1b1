// Message keys and the binary index of one language's translations:
// header (language.txt length, LANGUAGE, entry count) and entries of
// (key, offset of the translation line), all 32-bit little-endian.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "support/settings.h"
#include "support/translate.h"

namespace zuk {

namespace {

// The CRC polynomial for 24 bits, with its leading bit 24 left out.
constexpr uint32_t MESSAGE_KEY_POLY = 0x864CFB;

// Shifting makes the byte order independent of the machine: 0x01020304 is stored as 04 03 02 01.
void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the index to a fresh file beside its final name and renames it
// into place, so a reader never sees half an index. False on failure, with
// the message printed and nothing left behind.
bool write_index(const std::string& index_name, uint32_t txt_length, const std::string& language,
                 const std::vector<LanguageIndexEntry>& table) {
    // A header of 24 bytes, then 8 per entry: entry 2 has its key at 40 and its offset at 44. The
    // zero fill pads a language name shorter than its field.
    std::vector<uint8_t> bytes(24 + 8 * table.size(), 0);
    put_le32(bytes.data(), txt_length);
    std::memcpy(bytes.data() + 4, language.data(), std::min(language.size(), INDEX_LANG_LEN - 1));
    put_le32(bytes.data() + 20, static_cast<uint32_t>(table.size()));
    for (size_t i = 0; i < table.size(); i++) {
        put_le32(bytes.data() + 24 + 8 * i, table[i].key);
        put_le32(bytes.data() + 28 + 8 * i, table[i].offset);
    }

    std::string work = index_name + ".XXXXXX";
    // mkstemp puts the real name into work, which the rename and the unlink below rely on.
    int fd = ::mkstemp(work.data());
    if (fd < 0) {
        std::fprintf(stderr, "Cannot create %s\n", index_name.c_str());
        return false;
    }
    size_t done = 0;
    // write may take only part of the data, so the loop goes on from done until everything is out
    // or a call makes no progress.
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    bool ok = done == bytes.size();
    // close can report a write error that came late, so its result counts before the rename may
    // replace the old index.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(work.c_str(), index_name.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(work.c_str());
        std::fprintf(stderr, "error writing %s\n", index_name.c_str());
    }
    return ok;
}

}  // namespace

// A bitwise CRC starting from 0. For the single byte 1, crc begins as 0x010000, reaches bit 24 on
// the eighth shift and is combined with the polynomial, giving the key 0x864CFB.
uint32_t message_key(const char* text) {
    uint32_t crc = 0;
    for (const char* p = text; *p; p++) {
        crc ^= static_cast<uint32_t>(static_cast<uint8_t>(*p)) << 16;
        for (int k = 0; k < 8; k++) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= MESSAGE_KEY_POLY;
        }
    }
    // Bits shifted past 23 are not cleared in the loop; they move upwards without touching the bit
    // 24 test and are dropped here.
    return crc & 0xFFFFFF;
}

// The first match wins, so of several entries with the same key the earliest one in the table is
// used.
long find_translation(const std::vector<LanguageIndexEntry>& table, uint32_t key) {
    for (const LanguageIndexEntry& e : table)
        if (e.key == key) return static_cast<long>(e.offset);
    return -1;
}

// Reads the file once, taking a message string and then its translations until the wanted language
// or the end of the entry. Returns 0 with table filled, or -1 with table empty.
int build_language_index(const std::string& index_name, FILE* txt, std::vector<LanguageIndexEntry>& table) {
    const std::string& language = settings().LANGUAGE;
    if (settings().verbose)
        std::fprintf(stderr, "Creating language index file '%s' for language \"%s\"\n", index_name.c_str(),
                     language.c_str());
    table.clear();
    if (std::fseek(txt, 0, SEEK_END) != 0) return -1;
    long txt_length = std::ftell(txt);
    std::rewind(txt);

    TranslationReader rd;
    rd.file = txt;
    rd.count_lines = true;
    char* buf = new (std::nothrow) char[TRANSLATION_BUF_LEN];
    if (!buf) {
        std::fputs("Not enough memory for foreign subtitles\n", stderr);
        return -1;
    }
    std::unordered_set<uint32_t> seen;
    int messages = 0;
    while (read_translation_string(rd, buf, TRANSLATION_BUF_LEN, false) == 1) {
        // Room is made here, where running out of memory can be caught. A message adds at most one
        // entry, so the push_back below never has to grow the table.
        if (table.size() == table.capacity()) {
            try {
                table.reserve(table.empty() ? INDEX_START_ENTRIES : 2 * table.capacity());
            } catch (const std::bad_alloc&) {
                std::fputs("Not enough memory for foreign subtitles\n", stderr);
                delete[] buf;
                table.clear();
                return -1;
            }
        }
        messages++;
        // The reader has already consumed the line feed after the message, so its count is one
        // ahead.
        int message_line = rd.line - 1;
        uint32_t key = message_key(buf);
        // A repeated key is only reported; its translation is still added to the table.
        if (!seen.insert(key).second)
            std::fprintf(stderr, "language.txt:%d: Message CRC not unique: \"%s\"\n", message_line, buf);
        for (;;) {
            // Taken before the read, so the offset leads to the language identifier as well as the
            // string.
            long pos = std::ftell(txt);
            if (read_translation_string(rd, buf, TRANSLATION_BUF_LEN, true) == 0 || rd.entry_end) break;
            if (language == rd.lang_id) {
                table.push_back({key, static_cast<uint32_t>(pos)});
                // The other languages' strings are read off up to the end of the entry; otherwise
                // the outer loop would take the next one for a message.
                while (read_translation_string(rd, buf, TRANSLATION_BUF_LEN, true) == 1 && !rd.entry_end) {
                }
                break;
            }
        }
    }
    delete[] buf;
    rd.count_lines = false;

    if (table.empty()) {
        std::fprintf(stderr, "No translations available for language \"%s\"\n\n", language.c_str());
        return -1;
    }
    if (settings().verbose || static_cast<size_t>(messages) > table.size())
        std::fprintf(stderr, "%d messages, %d translations\n\n", messages, static_cast<int>(table.size()));
    // The result does not affect the return value: the table in memory is complete even when the
    // index cannot be written.
    write_index(index_name, static_cast<uint32_t>(txt_length), language, table);
    return 0;
}

}  // namespace zuk
