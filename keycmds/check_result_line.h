// The line -kc shows for each checked key signature, written into a string
// so that worker threads can make the lines of the checks they finish.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zuk {

// The translated words of the result lines, looked up once on the thread
// that translates (translate keeps no text for long), then read by any.
struct check_result_texts {
    std::string sig, com;
    std::vector<std::pair<int, std::string>> failures;  // status, its text
};
check_result_texts translated_result_texts();

// Appends the result line of one check (status rc of a signature of class
// sig_class by sig_keyid, made at sig_time, by signer): marker, key ID,
// date and signer when the packet was read that far, and for a failure
// its text.
void append_result_line(std::string& out, const check_result_texts& texts, int rc, uint8_t sig_class,
                        const uint8_t* sig_keyid, uint32_t sig_time, const std::string& signer);

}  // namespace zuk
