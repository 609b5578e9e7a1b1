/*
 * Prints the reason an RSA operation failed or a key was turned down; both functions only report,
 * so the caller decides whether to go on.
 */
#include "packets/pk_messages.h"

#include "crypto/rsa_usable.h"
#include "crypto/rsaglue2.h"
#include "keyring/key_packets.h"
#include "support/messages.h"
#include "support/shown_text.h"

namespace zuk {

void report_rsa_failure(int status, const char* operation) {
    // A status matching neither constant, even 0, gets the numbered message, so call this only
    // after a failure.
    if (status == RSA_INPUT_TOO_LONG)
        msg_raw("%s", KEY_TOO_SHORT_MSG);
    else if (status == RSA_KEY_TOO_LARGE)
        msg_raw("%s", KEY_TOO_LARGE_MSG);
    else
        msg_raw("\a\nUnexpected error %d %s\n", status, operation);
}

void unusable_key_msg(const uint8_t* keyid, const std::string& userid, int flaw) {
    msg("\n\aKey ID %s (user ID \"%s\") is not a usable RSA key: %s.\n", key_id_text(keyid),
        shown_text(userid).c_str(), rsa_key_flaw_text(flaw));
}

}  // namespace zuk
