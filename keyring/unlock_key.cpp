// Unlocking a secret key: the pass phrases already known first, then the user.
#include <cstring>

#include "crypto/idea_cfb.h"
#include "crypto/passphrase.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "support/messages.h"
#include "support/settings.h"

namespace zuk {

namespace {

// Reads the key packet at pos with the components deciphered under passkey.
int try_pass_key(FILE* f, long pos, const uint8_t* passkey, uint32_t* ts, mp_unit* n, mp_unit* e,
                 mp_unit* d, mp_unit* p, mp_unit* q, mp_unit* u) {
    idea_cfb_context cfb;  // keyed with the pass-phrase key: destroyed below
    idea_cfb_init(&cfb, passkey);
    fseek(f, pos, SEEK_SET);
    uint8_t ctb = 0;
    int status = read_keyring_packet(f, &cfb, &ctb, ts, nullptr, n, e, d, p, q, u, nullptr, nullptr);
    idea_cfb_destroy(&cfb);
    return status;
}

}  // namespace

int unlock_secret_key(int flags, const std::string& keyring, const uint8_t* keyid,
                      uint32_t* timestamp, uint8_t* passkey, bool* pass_used, uint8_t* userid,
                      mp_unit* n, mp_unit* e, mp_unit* d, mp_unit* p, mp_unit* q, mp_unit* u) {
    std::string name = keyring.empty() ? settings().SECRING : keyring;
    long pos = 0;
    uint32_t ts = 0;
    int status = find_key(flags | FIND_SECRET_PROMPT, name, &pos, nullptr, keyid, &ts, userid, n, e);
    if (status < 0) return status;
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) return -1;

    mp_register d_scratch, p_scratch, q_scratch, u_scratch;  // secret: wiped at the end
    mp_unit* dd = d ? d : d_scratch;
    mp_unit* pp = p ? p : p_scratch;
    mp_unit* qq = q ? q : q_scratch;
    mp_unit* uu = u ? u : u_scratch;

    fseek(f, pos, SEEK_SET);
    uint8_t ctb = 0;
    status = read_keyring_packet(f, nullptr, &ctb, &ts, nullptr, n, e, dd, pp, qq, uu, nullptr, nullptr);
    bool used = false;
    uint8_t good_key[PASSKEYSIZE] = {0};  // the pass-phrase key that worked: wiped below
    bool have_key = false;

    if (status == KR_BAD_PASSPHRASE) {
        if (!(flags & FIND_ALWAYS_ASK)) {
            used = true;
            for (pass_entry* entry = good_pass_list(); entry && status == KR_BAD_PASSPHRASE;
                 entry = entry->next) {
                status = try_pass_key(f, pos, entry->key, &ts, n, e, dd, pp, qq, uu);
                if (status != KR_BAD_PASSPHRASE) {
                    memcpy(good_key, entry->key, PASSKEYSIZE);
                    have_key = true;
                }
            }
            for (pass_entry* entry = given_pass_list(); entry && status == KR_BAD_PASSPHRASE;) {
                pass_entry* next = entry->next;
                status = try_pass_key(f, pos, entry->key, &ts, n, e, dd, pp, qq, uu);
                if (status != KR_BAD_PASSPHRASE) {
                    memcpy(good_key, entry->key, PASSKEYSIZE);
                    have_key = true;
                    if (status >= 0) pass_move_to_good(entry);
                }
                entry = next;
            }
        }
        if (status == KR_BAD_PASSPHRASE && settings().BATCHMODE) {
            msg("\n\aError:  Bad pass phrase.\n");
            fclose(f);
            return KR_BAD_PASSPHRASE;
        }
        if (status == KR_BAD_PASSPHRASE) {
            msg("\nYou need a pass phrase to unlock your RSA secret key. ");
            if (!(flags & FIND_SHOW)) {
                msg("\nKey for user ID: %s\n", userid_text(userid).c_str());
                msg("%d-bit key, key ID %s, created %s\n", mpr_bits_used(n), key_id_text_of(n),
                    date_string(ts));
            }
            int tries = 0;
            for (; tries < 3; ++tries) {
                uint8_t typed[PASSKEYSIZE];  // pass-phrase key just typed: wiped below
                if (get_pass_phrase_key(typed, 1) != 1) break;
                used = true;
                status = try_pass_key(f, pos, typed, &ts, n, e, dd, pp, qq, uu);
                if (status >= 0) {
                    if (!((flags & FIND_ALWAYS_ASK) && pass_list_contains(typed))) good_pass_push(typed);
                    memcpy(good_key, typed, PASSKEYSIZE);
                    have_key = true;
                }
                explicit_bzero(typed, sizeof typed);
                if (status != KR_BAD_PASSPHRASE) break;
                msg("\n\aError:  Bad pass phrase.\n");
            }
            if (status == KR_BAD_PASSPHRASE) {
                used = false;
                msg("No passphrase; secret key unavailable.\n");
            }
        }
    }
    fclose(f);
    if (pass_used) *pass_used = used;
    if (timestamp) *timestamp = ts;

    int result;
    if (status == KR_BAD_PASSPHRASE) {
        result = KR_BAD_PASSPHRASE;
    } else if (status >= 0) {
        if (passkey && have_key) memcpy(passkey, good_key, PASSKEYSIZE);
        if (d && !settings().quiet) {
            if (used)
                msg("Pass phrase is good.  ");
            else
                msg("\nAdvisory warning: This RSA secret key is not protected by a passphrase.\n");
        }
        if (d && mpr_is_zero(dd)) {
            msg("\n\aKey file '%s' is not a secret key file.\n", name.c_str());
            result = -1;
        } else {
            result = 0;
        }
    } else {
        msg("\n\aCould not read key from file '%s'.\n", name.c_str());
        result = -1;
    }
    explicit_bzero(good_key, sizeof good_key);
    if (result != 0 || dd == d_scratch) {
        mpr_wipe(dd);
        mpr_wipe(pp);
        mpr_wipe(qq);
        mpr_wipe(uu);
    } else {
        if (pp == p_scratch) mpr_wipe(p_scratch);
        if (qq == q_scratch) mpr_wipe(q_scratch);
        if (uu == u_scratch) mpr_wipe(u_scratch);
    }
    return result;
}

}  // namespace zuk
