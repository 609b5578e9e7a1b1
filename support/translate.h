// Message translation: the keys that identify English messages, the reader
// of "language.txt" and the per-language binary index "language.idx".
// translate() itself is declared in support/messages.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zuk {

// Size of the buffer every translation is read into (one byte for the 0).
constexpr size_t TRANSLATION_BUF_LEN = 2048;
// Longest language identifier in "language.txt".
constexpr size_t LANG_ID_MAX = 14;
// Room for the LANGUAGE setting in the index header.
constexpr size_t INDEX_LANG_LEN = 16;
// Entries the index table has room for at first; it doubles when full.
constexpr size_t INDEX_START_ENTRIES = 400;

// One index entry: a message key and where its translation line starts.
struct LanguageIndexEntry {
    uint32_t key;
    uint32_t offset;
};

// Reading position in "language.txt" and what the last string came with.
struct TranslationReader {
    FILE* file = nullptr;
    bool count_lines = false;   // line numbers only while an index is built
    int line = 1;
    char lang_id[LANG_ID_MAX + 1] = {};  // identifier before the last string
    bool entry_end = false;     // the last result was the empty line ending an entry
};

// The 24-bit key of a message: CRC-24 (generator 0x864CFB, MSB first) of its
// bytes, started from 0.
uint32_t message_key(const char* text);

// Reads one quoted string into buf (cap bytes, always terminated; longer
// strings are cut). With stop set, an empty line gives an empty string with
// entry_end set. Returns 1 with a string, 0 at the end of the file.
int read_translation_string(TranslationReader& rd, char* buf, size_t cap, bool stop);

// The language.txt offset of the first entry with that key, or -1.
long find_translation(const std::vector<LanguageIndexEntry>& table, uint32_t key);

// Indexes the open language.txt for LANGUAGE into table and writes the
// index file. 0, or -1 when nothing could be indexed (table then empty).
int build_language_index(const std::string& index_name, FILE* txt, std::vector<LanguageIndexEntry>& table);

// Forgets the lookup state so that the next translate() starts it afresh
// (closing language.txt); used between independent runs in one process.
void reset_translation();

}  // namespace zuk
