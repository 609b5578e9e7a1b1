/*
 * Turns a failed RSA status into a message; input too long for the modulus is told as a key too
 * short.
 */
#include "packets/pk_messages.h"

#include "crypto/rsaglue2.h"
#include "support/messages.h"

namespace zuk {

void report_rsa_failure(int status, const char* operation) {
    if (status == RSA_INPUT_TOO_LONG)
        msg_raw("%s", KEY_TOO_SHORT_MSG);
    else if (status == RSA_KEY_TOO_LARGE)
        msg_raw("%s", KEY_TOO_LARGE_MSG);
    else
        msg_raw("\a\nUnexpected error %d %s\n", status, operation);
}

}  // namespace zuk
