// Finding keys in keyring files and unlocking secret keys.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto/mp.h"
#include "crypto/rsaglue2.h"
#include "keyring/key_packets.h"

namespace zuk {

// Lookup flags of find_key and unlock_secret_key.
constexpr int FIND_QUIET = 0x01;             // no messages, no prompts: just fail with KEY_NO_MATCH
constexpr int FIND_SHOW = 0x02;              // describe the key found
constexpr int FIND_CHECK_REVOKED = 0x04;     // refuse revoked keys and search on
constexpr int FIND_INCLUDE_DISABLED = 0x08;  // do not pass over disabled keys
constexpr int FIND_ALWAYS_ASK = 0x10;        // unlock_secret_key: ask, do not try the lists
constexpr int FIND_SECRET_PROMPT = 0x20;     // prompt for a secret key file name
constexpr int FIND_UNIQUE = 0x40;            // refuse a selecting text that fits several keys
// find_key_to_act_on: the caller has shown that the text fits one key at
// most, so no pass over the whole keyring looks for a second one.
constexpr int FIND_ONE_FITS = 0x80;

// find_key's status when no key matched, or the keyring is missing or cannot
// be opened: the search's end of file, passed on.
constexpr int KEY_NO_MATCH = KR_EOF;
// find_key's status when every key that matched was revoked and refused
// (FIND_CHECK_REVOKED), after the revocation message: the key is known, so
// nothing is reported as not found and no other keyring is asked for.
constexpr int KEY_REVOKED = -7;
// find_key's status when only a disabled key matched, after a message that
// says so (not with FIND_QUIET, which gives -1): the key is known, so no
// other keyring is asked for.
constexpr int KEY_DISABLED = -8;
// find_key's status with FIND_UNIQUE when the selecting text fits more than
// one key the search would take, after the list of them and the ways of
// naming one. An empty text (the first key) and a key ID search are never
// refused.
constexpr int KEY_AMBIGUOUS = -9;
// The status of the key commands that act on one key when no key matched
// (reported).
constexpr int KEY_NOT_FOUND = -10;

// FIND_UNIQUE for a key command that acts on the key it finds without
// asking first (BATCHMODE or FORCE), else 0: with a question the user sees
// the key described and can say no.
int unique_unless_asked();

// The lookup of a key command that acts on the one key select names:
// find_key with FIND_QUIET, FIND_SHOW, unique_unless_asked() (not with
// FIND_ONE_FITS) and flags in
// keyring (userid, 256 bytes or null, receives the user ID that matched)
// -> find_key's status for a key found (0, or KR_MALFORMED /
// KR_UNSUPPORTED for one whose packet cannot be read), KEY_AMBIGUOUS
// (listed), KEY_NOT_FOUND after "Key not found in key ring", or the read
// status of a keyring that cannot be read.
int find_key_to_act_on(int flags, const std::string& select, const std::string& keyring, long* key_pos,
                       int* key_len, uint8_t* userid, mp_unit* n, mp_unit* e);

// A key that a search would take, as the refusal of an ambiguous selecting
// text lists it.
struct key_candidate {
    uint8_t keyid[KEYFRAGSIZE] = {};
    int bits = 0;
    uint32_t created = 0;
    std::string userid;  // the user ID that matched, as shown (control bytes escaped)
};

// True when select names a key rather than user IDs: "0x" and key ID
// digits, or a fingerprint.
bool selects_by_key(const std::string& select);

// A selecting text made ready to be tried on many keys: how it names them
// (a user ID fragment, "0x" and key ID digits, or a fingerprint) and its
// text folded to lower case.
constexpr int SELECT_BY_USER_ID = 0;
constexpr int SELECT_BY_KEY_ID = 1;
constexpr int SELECT_BY_FINGERPRINT = 2;
struct key_selector {
    int kind = SELECT_BY_USER_ID;
    bool whole_key_id = false;          // "0x" and all 16 digits, in keyid
    uint8_t keyid[KEYFRAGSIZE] = {};
    uint8_t fingerprint[16] = {};
    std::string folded;                 // the fragment, or the digits after "0x"
};
key_selector make_key_selector(const std::string& select);
// SELECT_BY_KEY_ID: true when the selector names the key with this key ID.
bool key_id_selected(const key_selector& s, const uint8_t keyid[KEYFRAGSIZE]);
// SELECT_BY_USER_ID: true when the fragment occurs in the user ID text of
// len bytes (at most 255), case-folded; never for an empty user ID.
bool userid_text_selected(const key_selector& s, const uint8_t* text, size_t len);

// With n given: select occurs in the user ID, case-folded; or select is
// "0x" and digits of the printed key ID, "0x" and the 16 digits of the
// whole key ID, or the 32 hex digits of the fingerprint (spaces allowed) of
// the key of n and e. With n absent: the whole user ID equals select.
bool userid_matches(const std::string& userid, const std::string& select, const mp_unit* n, const mp_unit* e);

// Finds a key by expected key ID (when keyid is given) or by the text in the
// length-prefixed userid buffer -> the key's read status (0, or KR_MALFORMED /
// KR_UNSUPPORTED for an unreadable key whose user ID matched), KEY_NO_MATCH,
// KEY_REVOKED, or another negative read status. On success userid holds the matching user
// ID (key ID search: the first one), n, e and timestamp the key's values.
// keyring may be changed (".zuk" added, or a name typed by the user).
int find_key(int flags, std::string& keyring, long* key_pos, int* key_len, const uint8_t* keyid,
             uint32_t* timestamp, uint8_t* userid, mp_unit* n, mp_unit* e);

// The key with the 8-byte key ID in keyring, disabled ones included, looked
// for again (another run may have changed the keyring since it was found)
// -> its position, or -1 when it is not there. Says nothing; the working
// precision is left as it was.
long find_key_again(const std::string& keyring, const uint8_t* keyid);

// With the verbose setting: the line telling which keyring is searched for
// the key ID (when given) or the user ID text select.
void announce_key_search(const std::string& keyring, const uint8_t* keyid, const std::string& select);

// Offset and length of the first user ID of the key at key_pos matching
// select (exactly with exact, else as a fragment; "0x..." takes the first)
// -> 0; -1 when the key's user IDs end; a read status. Outputs untouched on failure.
int find_userid_in_key(const std::string& keyring, long key_pos, const std::string& select,
                       long* uid_pos, int* uid_len, bool exact);

// The first signature by signer after the user ID at uid_pos -> 0, -1 none,
// or a read status. Outputs untouched on failure.
int find_signature_by_signer(const std::string& keyring, long uid_pos,
                             const uint8_t* signer_keyid, uint32_t* sig_timestamp, long* sig_pos,
                             int* sig_len);

// For a file positioned at a key packet: 1 when a key compromise
// certificate follows it, 0 when not, -1 unknown. The position is kept.
int key_is_compromised(BufferedFile& f);

// Finds the key in the secret keyring (empty name: the SECRING setting) and
// unlocks it with good_pass_list, given_pass_list, then up to three prompts
// -> 0, -1, or KR_BAD_PASSPHRASE (-5) when the key is there but no pass
// phrase unlocked it (also in BATCHMODE; the message has been printed, so a
// caller does not report the key as missing). passkey (16 bytes) receives the key
// that worked; pass_used tells whether a pass phrase was needed. key holds
// the unlocked key on success (its record wipes the secret parts); on
// failure the secret parts are wiped.
int unlock_secret_key(int flags, const std::string& keyring, const uint8_t* keyid, uint32_t* timestamp,
                      uint8_t* passkey, bool* pass_used, uint8_t* userid, rsa_secret_key& key);

}  // namespace zuk
