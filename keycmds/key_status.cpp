/*
 * Formats the values of a key command's result as text and hands them to status_line as one line,
 * keeping no state between calls.
 */
#include "keycmds/key_status.h"

#include "support/status_stream.h"

namespace zuk {

void status_key_added(const uint8_t* keyid, const uint8_t fingerprint[16], const key_news& news,
                      const std::string& userid) {
    // The flag news.key goes out as a number: a known key gaining two signatures gives 0 0 2 0.
    status_line("KEY_ADDED", {status_key_id(keyid), status_fingerprint(fingerprint, 16), status_number(news.key),
                              status_number(news.userids), status_number(news.signatures),
                              status_number(news.revocations), status_text(userid)});
}

void status_key_generated(const uint8_t* keyid, const uint8_t fingerprint[16], int bits, uint32_t created,
                          const std::string& userid) {
    // The values carry no labels, so their order must match the header's description.
    status_line("KEY_GENERATED", {status_key_id(keyid), status_fingerprint(fingerprint, 16), status_number(bits),
                                  status_date(created), status_text(userid)});
}

}  // namespace zuk
