// The line -kc shows for each checked key signature, written into a string
// so that worker threads can make the lines of the checks they finish.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/framing.h"

namespace zuk {

// The translated words of the result lines, looked up once on the thread
// that translates (translate keeps no text for long), then read by any.
struct check_result_texts {
    std::string sig, com;
    std::vector<std::pair<int, std::string>> failures;  // status, its text
};
check_result_texts translated_result_texts();

// The signer and date last shown in a result line, kept by whoever makes
// the lines (one a thread), since one signer and day come many times over.
struct result_line_parts {
    std::string signer, shown_signer;
    uint32_t day = 0;  // timestamp / 86400 + 1 of `date`; 0: none yet
    char date[DATE_TEXT_SIZE] = {};
};

// The date text of t (date_text), made again only for another day.
const char* cached_date(result_line_parts& parts, uint32_t t);

// Appends the result line of one check (status rc of a signature of class
// sig_class by sig_keyid, made at sig_time, by signer): marker, key ID,
// date and signer when the packet was read that far, and for a failure
// its text.
void append_result_line(std::string& out, const check_result_texts& texts, result_line_parts& parts, int rc,
                        uint8_t sig_class, const uint8_t* sig_keyid, uint32_t sig_time, const std::string& signer);

}  // namespace zuk
