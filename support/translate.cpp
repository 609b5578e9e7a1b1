// The translation lookup: started on the first translate() call, it either
// stays off for the whole run (English, no file, nothing indexed) or keeps
// language.txt open and reads each wanted translation from it by offset.
#include <cstdio>
#include <cstring>

#include "support/charset.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/translate.h"

namespace zuk {

namespace {

enum class LookupState { NOT_STARTED, ACTIVE, OFF };

LookupState lookup = LookupState::NOT_STARTED;
// The LANGUAGE the lookup was started for. Messages printed before the
// command line is read (the configuration file's) start it early, so a
// language chosen with an option restarts it.
std::string lookup_language;
FILE* language_txt = nullptr;
std::vector<LanguageIndexEntry> index_table;

// Translations are handed out from a small ring of buffers, so that a
// translated text passed as an argument to a translated format survives
// the format's own lookup.
constexpr int TRANSLATION_BUFFERS = 4;
char translation_buf[TRANSLATION_BUFFERS][TRANSLATION_BUF_LEN];
int next_buf = 0;

uint32_t get_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Loads the index when it was made from a language.txt of this length and
// for this LANGUAGE; false (table empty) otherwise.
bool load_index(const std::string& index_name, long txt_length) {
    index_table.clear();
    FILE* f = std::fopen(index_name.c_str(), "rb");
    if (!f) return false;
    uint8_t header[24];
    char language[INDEX_LANG_LEN] = {};
    std::strncpy(language, settings().LANGUAGE.c_str(), INDEX_LANG_LEN - 1);
    bool ok = std::fread(header, 1, sizeof header, f) == sizeof header &&
              static_cast<long>(get_le32(header)) == txt_length &&
              std::memcmp(header + 4, language, INDEX_LANG_LEN) == 0;
    if (ok) {
        // The count comes from the file: never trust it beyond what it holds.
        uint32_t n = get_le32(header + 20);
        long rest = remaining_length(f);
        ok = rest >= 0 && static_cast<unsigned long>(rest) / 8 >= n;
        std::vector<uint8_t> bytes(ok ? 8 * static_cast<size_t>(n) : 0);
        if (ok && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size()) {
            index_table.resize(n);
            for (uint32_t i = 0; i < n; i++)
                index_table[i] = {get_le32(&bytes[8 * i]), get_le32(&bytes[8 * i + 4])};
        }
    }
    std::fclose(f);
    return !index_table.empty();
}

void start_lookup() {
    lookup = LookupState::OFF;
    lookup_language = settings().LANGUAGE;
    if (settings().LANGUAGE == "en") return;
    language_txt = std::fopen(config_dir_path("language.txt").c_str(), "rb");
    if (!language_txt) return;
    long txt_length = -1;
    if (std::fseek(language_txt, 0, SEEK_END) == 0) txt_length = std::ftell(language_txt);
    std::string index_name = config_dir_path("language.idx");
    if (txt_length < 0 ||
        (!load_index(index_name, txt_length) && build_language_index(index_name, language_txt, index_table) != 0)) {
        std::fclose(language_txt);
        language_txt = nullptr;
        return;
    }
    lookup = LookupState::ACTIVE;
}

// The printf conversions of a text, one letter each with its length
// modifiers and '*' widths, so that a translation can be checked to take
// the same arguments as its English original. "!" marks a broken one.
std::string conversions(const char* s) {
    std::string out;
    for (const char* p = s; *p; p++) {
        if (*p != '%') continue;
        p++;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0'", *p)) p++;
        while (*p && (std::strchr("0123456789.", *p) || *p == '*')) {
            if (*p == '*') out += '*';
            p++;
        }
        while (*p && std::strchr("hlLqjzt", *p)) out += *p++;
        if (!*p || !std::strchr("diouxXeEfFgGaAcspn", *p)) {
            out += '!';
            if (!*p) break;
            continue;
        }
        // Conversions that read the same kind of argument are interchangeable.
        char c = *p;
        if (std::strchr("diouxXc", c)) c = 'd';
        else if (std::strchr("eEfFgGaA", c)) c = 'f';
        out += c;
    }
    return out;
}

}  // namespace

const char* translate(const char* english) {
    if (lookup != LookupState::NOT_STARTED && lookup_language != settings().LANGUAGE) reset_translation();
    if (lookup == LookupState::NOT_STARTED) start_lookup();
    if (lookup != LookupState::ACTIVE) return english;
    long offset = find_translation(index_table, message_key(english));
    if (offset < 0 || std::fseek(language_txt, offset, SEEK_SET) != 0) return english;

    char* buf = translation_buf[next_buf];
    TranslationReader rd;
    rd.file = language_txt;
    if (read_translation_string(rd, buf, TRANSLATION_BUF_LEN, true) != 1 || rd.entry_end || buf[0] == '\0')
        return english;
    for (char* p = buf; *p; p++) *p = static_cast<char>(to_local(static_cast<uint8_t>(*p)));
    // Translations are used as printf formats: one that would read other
    // arguments than the English text (a damaged or hostile file) is not used.
    if (conversions(buf) != conversions(english)) return english;
    next_buf = (next_buf + 1) % TRANSLATION_BUFFERS;
    return buf;
}

void reset_translation() {
    if (language_txt) std::fclose(language_txt);
    language_txt = nullptr;
    index_table.clear();
    lookup = LookupState::NOT_STARTED;
}

}  // namespace zuk
