// Opening the session-key record with implicit rejection.
#include "packets/session_record.h"

#include <cstring>

#include "crypto/ct.h"
#include "packets/conventional.h"

namespace zuk {

namespace {

// The record's own checks, as a mask: all ones when it names IDEA and
// carries the sum of its 16 key bytes, found without a branch on its bytes.
uint64_t session_record_ok(const uint8_t* record) {
    unsigned sum = 0;
    for (size_t i = 1; i <= IDEA_KEY_SIZE; i++) sum += record[i];
    const unsigned stored = unsigned(record[17] << 8 | record[18]);
    return ct_mask(1 - ct_nonzero(uint64_t(record[0] ^ 1) | uint64_t(stored ^ (sum & 0xFFFF))));
}

}  // namespace

int open_session_record(uint8_t record[SESSION_RECORD_LEN], const mp_unit* sealed, const rsa_secret_key& key) {
    opened_session_key opened;   // wipes itself
    int status = rsa_open_session_key(opened, SESSION_RECORD_LEN, sealed, key);
    if (status != 0) return status;
    session_key_require(opened, session_record_ok(opened.data), SESSION_RECORD_LEN);
    std::memcpy(record, opened.data, SESSION_RECORD_LEN);
    return 0;
}

}  // namespace zuk
