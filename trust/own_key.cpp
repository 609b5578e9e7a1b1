// The owner-trust question and the check that makes one of the user's own
// keys an ultimately trusted introducer.
#include <cstring>

#include "crypto/mp.h"
#include "keyring/describe_key.h"
#include "keyring/key_packets.h"
#include "keyring/trust_bytes.h"
#include "support/console.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "trust/maint_state.h"
#include "trust/trust_dialogs.h"
#include "support/shown_text.h"

namespace zuk {

// Two halves of one decision about how far a key's owner is trusted to introduce others. This one
// puts the 1 to 4 question and maps the reply to an owner-trust value; check_own_key compares a
// public key with the secret and backup keyrings and settles whether it counts as the user's own.
// Both take their mode and keyrings from maint_state(), which has to be filled in before either is
// called.
int ask_owner_trust(const std::string& name, uint8_t current) {
    if (maint_state().check_only || run_flags().filter_mode || settings().BATCHMODE) {
        // No question is put in these modes. The 0 comes back whatever current holds, and the
        // count records that an answer is still owed.
        ++maint_state().answers_needed;
        return 0;
    }
    msg("\nMake a determination in your own mind whether this key actually\nbelongs to the person whom you think it belongs to, based on available\nevidence.  If you think it does, then based on your estimate of\nthat person's integrity and competence in key management, answer\nthe following question:\n");
    msg("\nWould you trust \"%s\"\nto act as an introducer and certify other people's public keys to you?\n(1=I don't know. 2=No. 3=Usually. 4=Yes, always.) ? ",
        shown_text(name).c_str());
    // An answer out of the range is asked again: taken as no answer, it
    // would store the old trust (undefined for a new key) as if chosen.
    // An empty line, or the end of the input, keeps the current trust.
    for (;;) {
        // Neither prompt ends in a newline, so each is pushed out before the read; the repeat
        // prompt below comes back through here too.
        fflush(msg_stream());
        char line[8] = {0};
        bool ended = false;
        get_line("owner_trust", line, 7, true, &ended);
        status_answer("owner_trust", line);
        // Only the first character decides: "3" and "3x" both give KC_OWNER_MARGINAL, and "12"
        // counts as 1.
        switch (line[0]) {
            case '1': return KC_OWNER_UNKNOWN;
            case '2': return KC_OWNER_UNTRUSTED;
            case '3': return KC_OWNER_MARGINAL;
            case '4': return KC_OWNER_COMPLETE;
            case '\0': return current & KC_OWNERTRUST_MASK;
            default:
                // With the input at its end, asking again could never get an answer, so a wrong
                // last character such as "x" keeps the current trust instead of looping forever.
                if (ended) return current & KC_OWNERTRUST_MASK;
                msg("\aPlease answer 1, 2, 3 or 4 ? ");
        }
    }
}

int check_own_key(BufferedFile& pubring, long key_pos, uint8_t trust) {
    MaintState& st = maint_state();
    // Leaves before pubring is moved or the precision touched, so there is nothing to restore.
    if (!st.secring) return -1;
    BufferedFile& secring = *st.secring;
    long here = buffered_tell(pubring);
    // The precision is shared state that the comparison below changes. Each later exit puts back
    // both it and the position of pubring, since the caller may be in the middle of a walk.
    int precision = unit_precision();
    int result = 0;
    mp_register n = {0}, e = {0}, sn = {0}, se = {0};
    uint8_t keyid[KEYFRAGSIZE];
    uint8_t userid[256];
    uint8_t ctb = 0;

    buffered_seek(pubring, key_pos);
    int status = read_keyring_packet(pubring, nullptr, {.ctb = &ctb, .n = n, .e = e});
    if (status != KR_OK) {
        buffered_seek(pubring, here);
        mpr_set_precision(precision);
        return status == KR_EOF ? -1 : status;
    }
    key_id_of(n, keyid);
    // Signatures and other packets between the key and its first user ID are passed over. Reaching
    // another key packet first means this key has no user ID, which gives -1.
    for (;;) {
        status = read_keyring_packet(pubring, nullptr, {.ctb = &ctb, .userid = userid});
        if (status != KR_OK || ctb == KEY_CTB_USER_ID || is_key_packet_type(ctb)) break;
    }
    if (status != KR_OK || ctb != KEY_CTB_USER_ID) {
        buffered_seek(pubring, here);
        mpr_set_precision(precision);
        return status != KR_OK ? status : -1;
    }
    const std::string name = shown_userid(userid);  // for the messages only

    long sec_pos = find_key_position(secring, keyid);
    if (sec_pos < 0) {
        // Not one of the user's keys: the question and the backup comparison are both skipped.
        result = 1;
    } else {
        int sec_len = 0;
        // No seek comes before this read, so it relies on find_key_position leaving secring at
        // sec_pos.
        status = read_keyring_packet(secring, nullptr, {.ctb = &ctb, .n = sn, .e = se});
        // Length of the whole packet, header included: a packet at 100 that ends at 620 gives 520.
        // The backup comparison needs it.
        sec_len = int(buffered_tell(secring) - sec_pos);
        if (status != KR_OK) {
            msg("\n\aCannot read from secret keyring.\n");
            result = -3;
        } else {
            // Compare at the precision that fits both moduli.
            mpr_set_precision(MAX_UNITS);
            // The key ID was derived from n alone and is much shorter, so a matching ID proves
            // neither the full modulus nor the exponent. Both are compared.
            if (mpr_cmp(n, sn) != 0 || mpr_cmp(e, se) != 0) {
                msg("\n\aWARNING: Public key for user ID: \"%s\"\ndoes not match the corresponding key in the secret keyring.\n",
                    name.c_str());
                msg("This is a serious condition, indicating possible keyring tampering.\n");
                result = -2;
            }
        }
        // A mismatched key is never made axiomatic: asking the introducer
        // question after such a warning would let one keystroke accept a
        // tampered key.
        if (result == 0 && !(trust & KC_AXIOMATIC)) {
            // A key that is already axiomatic skips this block and keeps 0. In batch mode nobody
            // can confirm a new one, so it is not accepted.
            if (settings().BATCHMODE) {
                result = -1;
            } else {
                msg("\nKey for user ID \"%s\"\nalso appears in the secret key ring.", name.c_str());
                msg("\nUse this key as an ultimately-trusted introducer (y/N)? ");
                fflush(msg_stream());
                result = get_yes_no("ultimate_trust", 'n') ? 0 : -1;
            }
        }
        // Runs after the user's yes as well, so a differing backup still turns an accepted key
        // into -2. A key merely absent from the backup gets a message and stays accepted.
        if (result == 0 && st.bakring) {
            long bak_pos = find_key_position(*st.bakring, keyid);
            if (bak_pos < 0) {
                msg("Public key for: \"%s\"\nis not present in the backup keyring '%s'.\n", name.c_str(),
                    settings().BAKRING.c_str());
            } else {
                // The earlier read left secring past the packet, so both files are set to the
                // start of their copies before the byte-by-byte comparison.
                buffered_seek(secring, sec_pos);
                buffered_seek(*st.bakring, bak_pos);
                for (int i = 0; i < sec_len; ++i) {
                    int a = buffered_getc(secring), b = buffered_getc(*st.bakring);
                    if (a != b) {
                        msg("\n\aWARNING: Secret key for: \"%s\"\ndoes not match the key in the backup keyring '%s'.\n",
                            name.c_str(), settings().BAKRING.c_str());
                        msg("This is a serious condition, indicating possible keyring tampering.\n");
                        result = -2;
                        break;
                    }
                }
            }
        }
    }
    // These two were filled from the secret keyring. The early returns above happen before either
    // is read, so this is the one place that has to clear them.
    mpr_wipe(sn);
    mpr_wipe(se);
    mpr_set_precision(precision);
    buffered_seek(pubring, here);
    return result;
}

}  // namespace zuk
