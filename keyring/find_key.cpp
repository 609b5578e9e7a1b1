// Selecting keys by user ID fragment or key ID, the compromise test, and
// locating user IDs and signatures inside a key.
#include <cstring>
#include <vector>

#include "format/framing.h"
#include "keyring/describe_key.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_messages.h"
#include "keyring/trust_bytes.h"
#include "support/buffered_file.h"
#include "support/console.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

// The packet after the key, or after the key's trust packet if it has one, decides the result:
// only a signature there, ahead of any user ID, can be the key's revocation. The result is 1 for a
// revocation, 0 for another packet or another class of signature, and -1 when the question cannot
// be settled, as at the end of the file or with a signature cut short. The file position is put
// back each time.
int key_is_compromised(BufferedFile& f) {
    long start = buffered_tell(f);
    int result = -1;
    uint8_t ctb = 0;
    if (skip_keyring_packet(f, &ctb) == KR_OK) {
        long after_key = buffered_tell(f);
        // Whatever follows the key must be looked at again when it is not a trust packet, so the
        // file goes back to it.
        if (skip_keyring_packet(f, &ctb) != KR_OK || ctb != KEY_CTB_TRUST) buffered_seek(f, after_key);
        int c = buffered_getc(f);
        if (c == EOF) {
            result = -1;
        } else if (!is_signature_ctb(uint8_t(c))) {
            result = 0;
        } else {
            // The getc has taken the CTB, so the file now stands at the length bytes. Class 0x20
            // is a key revocation; a certification such as 0x10 leaves the result 0.
            long len = read_packet_length(uint8_t(c), f);
            uint8_t head[3];  // version, length of material, class
            if (len >= 0 && len < 291 && buffered_read(f, head, 3) == 3) result = head[2] == 0x20 ? 1 : 0;
        }
    }
    buffered_seek(f, start);
    return result;
}

namespace {

// One search of find_key: what is sought, where the key's values go, and
// where the key was found.
struct key_search {
    // find_key fills the members from flags to timestamp by position, so their order must match
    // its initializer.
    int flags;
    const uint8_t* keyid;   // the key ID sought, or null
    std::string select;     // else the user ID text sought
    // Receives the user IDs as they are read, so after a match it holds the one that matched.
    uint8_t* userid;
    mp_unit* n;
    mp_unit* e;
    // Null when not wanted; otherwise it follows the current key and is 0 for one that cannot be
    // read.
    uint32_t* timestamp;
    // When set, the walk goes on to the end of the file and gathers every
    // key that would be found, without a word; nothing is stored.
    std::vector<key_candidate>* candidates = nullptr;
    bool found = false;
    bool disabled_match = false;  // a disabled key, passed over, matched
    long pos = 0;
    int len = 0;
};

// Notes the current key, which matched, among the candidates.
void gather_candidate(key_search& s, int bits, uint32_t created) {
    key_candidate c;
    key_id_of(s.n, c.keyid);
    c.bits = bits;
    c.created = created;
    c.userid = shown_userid(s.userid);
    s.candidates->push_back(std::move(c));
}

// Searches the open keyring file -> with found set, the key's read status;
// else KR_EOF (not here), KEY_REVOKED (every match was revoked) or a read
// status (its message printed).
int search_keyring_file(BufferedFile& f, const std::string& keyring, key_search& s) {
    // One pass serves both uses of key_search. Each key packet resets the state below, and the
    // user IDs after it are tested against that state, so the values in n, s.e and s.userid belong
    // to the matching key on return.
    const int flags = s.flags;
    mp_unit* const n = s.n;
    long cur_pos = 0;
    int cur_len = 0;
    int cur_status = KR_EOF;  // no current key yet
    uint32_t cur_created = 0;
    // True until the first key packet, so a user ID ahead of any key cannot match. Later it marks
    // a key whose remaining user IDs no longer count.
    bool passed_over = true;
    // Set together with passed_over. The user IDs of a disabled key are still compared, but a
    // match only sets disabled_match, which lets find_key tell "disabled" from "not found".
    bool disabled = false;
    bool refused = false;  // a matching key was revoked
    for (;;) {
        long pos = buffered_tell(f);
        uint8_t ctb = 0;
        uint32_t ts = 0;
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .timestamp = &ts, .userid = s.userid,
                                                      .n = n, .e = s.e});
        if (status == KR_EOF) break;
        if (!kr_can_step_over(status)) {
            unreadable_key_file_msg(shown_name(keyring));
            return status;
        }
        if (is_key_packet_type(ctb)) {
            cur_pos = pos;
            cur_len = int(buffered_tell(f) - pos);
            cur_status = status;
            cur_created = status == KR_OK ? ts : 0;
            passed_over = disabled = false;
            if (status != KR_OK) mpr_wipe(n);  // an unreadable key has no key ID
            if (s.timestamp) *s.timestamp = cur_created;
            // The disabled bit matters only to a search by text; a search by key ID finds the key
            // whether it is disabled or not.
            if (!s.keyid && !(flags & FIND_INCLUDE_DISABLED)) {
                uint8_t trust = 0;
                if (read_trust_byte(f, &trust) == 0 && (trust & KC_DISABLED)) passed_over = disabled = true;
            }
            continue;
        }
        if (ctb != KEY_CTB_USER_ID || status != KR_OK || (passed_over && !disabled)) continue;
        bool match;
        if (s.keyid)
            match = cur_status == KR_OK && key_id_matches(s.keyid, n);
        else
            match = userid_matches(userid_text(s.userid), s.select, n, s.e);
        if (!match) continue;
        if (disabled) {
            s.disabled_match = true;
            continue;
        }
        bool revoked = false;
        if ((flags & FIND_CHECK_REVOKED) && cur_status == KR_OK) {
            long after = buffered_tell(f);
            buffered_seek(f, cur_pos);
            // The -1 of an undecided test counts as revoked too, so such a key is refused and not
            // used. The seek below returns to just after the matching user ID.
            revoked = key_is_compromised(f) != 0;
            buffered_seek(f, after);
        }
        if (s.candidates) {
            // Revoked keys are left out of the count. A key whose packet could not be read still
            // counts, listed with 0 bits and a creation time of 0.
            if (!revoked) gather_candidate(s, cur_status == KR_OK ? mpr_bits_used(n) : 0, cur_created);
            passed_over = true;  // a key counts once, whichever of its user IDs match
            continue;
        }
        if (flags & FIND_SHOW) describe_key(f, cur_pos, 0);
        buffered_seek(f, cur_pos);
        if (revoked) {
            if (flags & FIND_SHOW)
                msg("\n\aSorry, this key has been revoked by its owner.\n");
            else
                msg("\nKey for user ID \"%s\"\nhas been revoked.  You cannot use this key.\n",
                    shown_userid(s.userid).c_str());
            // The walk resumes right after the key packet and meets the same user IDs again;
            // passed_over keeps them from refusing the key twice, until the next key packet clears
            // it.
            buffered_seek(f, cur_pos + cur_len);
            passed_over = refused = true;
            disabled = false;
            continue;
        }
        s.found = true;
        s.pos = cur_pos;
        s.len = cur_len;
        // Not necessarily KR_OK: text can match a user ID under a key packet that was itself
        // unreadable. The caller then gets both the position and the error.
        return cur_status;
    }
    // Reached only when no usable key matched. A revoked match followed by a good one ends in the
    // good one, as the walk goes on after a refusal.
    return refused ? KEY_REVOKED : KR_EOF;
}

// The refusal of a selecting text that fits several keys where one is
// needed: the keys, and the ways of naming one of them.
void report_ambiguous(const std::string& keyring, const std::string& select,
                      const std::vector<key_candidate>& keys) {
    msg("\n\aUser ID \"%s\" matches %d keys in key ring '%s':\n", select.c_str(), int(keys.size()),
        keyring.c_str());
    for (const key_candidate& k : keys) {
        std::string short_id = key_id_text(k.keyid);
        msg_raw("  %4d/%s %s  0x%s  %s\n", k.bits, short_id.c_str(), date_string(k.created),
                key_id_full_text(k.keyid).c_str(), k.userid.c_str());
    }
    msg("Name one of them: with more of its user ID, with \"0x\" and its key ID\n"
        "(all 16 digits where the short key IDs are the same), or with its\n"
        "fingerprint (zuk -kvc shows it).\n");
}

// When select (text) fits more than one key of the open file f under the
// search's rules: reports them and returns true. The file is rewound.
bool ambiguous_in_file(BufferedFile& f, const std::string& keyring, const key_search& s) {
    std::vector<key_candidate> keys;
    // The copy keeps found, pos and disabled_match of s untouched, but its pointers lead to the
    // same buffers, so userid, n and e are overwritten here and filled anew by the real search.
    key_search all = s;
    all.candidates = &keys;
    int status = search_keyring_file(f, keyring, all);
    buffered_seek(f, 0);
    if (status != KR_EOF && status != KEY_REVOKED) return false;  // the search proper reports it
    // Disabled and revoked keys were dropped under the search's own flags. With three matches, one
    // disabled and one revoked, a search that checks for both has one candidate left and goes
    // ahead.
    if (keys.size() < 2) return false;
    report_ambiguous(keyring, s.select, keys);
    return true;
}

// Tells that the key is not in the keyring and asks for another keyring to
// search -> false when there is none to ask for (quiet, a filter or batch
// run).
bool ask_other_keyring(std::string& keyring, const key_search& s) {
    if (s.flags & FIND_QUIET) return false;
    if (s.keyid)
        msg("\n\aKey matching expected Key ID %s not found in file '%s'.\n", key_id_text(s.keyid),
            keyring.c_str());
    else
        msg("\n\aKey matching userid '%s' not found in file '%s'.\n", s.select.c_str(), keyring.c_str());
    if (run_flags().filter_mode || settings().BATCHMODE) return false;
    msg((s.flags & FIND_SECRET_PROMPT) ? "Enter secret key filename: " : "Enter public key filename: ");
    fflush(msg_stream());
    char name[60];
    get_line("key_file_name", name, 59, true);
    status_answer("key_file_name", name);
    // An empty answer makes the name empty, which ends the loop in find_key with KEY_NO_MATCH.
    keyring = name;
    return true;
}

}  // namespace

void announce_key_search(const std::string& keyring, const uint8_t* keyid, const std::string& select) {
    if (!settings().verbose) return;
    msg_raw("searching key ring file '%s' ", keyring.c_str());
    if (keyid)
        msg_raw("for keyID %s\n", key_id_text(keyid));
    else
        msg_raw("for userid \"%s\"\n", select.c_str());
}

// With either setting on, a text that fits several keys ends in KEY_AMBIGUOUS; otherwise the
// search takes the first usable match in the file.
int unique_unless_asked() { return settings().BATCHMODE || settings().FORCE ? FIND_UNIQUE : 0; }

// Searches one keyring after another until a key is found, an error ends the search or no other
// file is named. keyring is changed on the way, by an added extension or the user's answer, so the
// caller sees which file was searched last. Without keyid, userid brings in the text to look for
// and carries out the matching user ID. A found key may still come with a nonzero status, its
// position set.
int find_key(int flags, std::string& keyring, long* key_pos, int* key_len, const uint8_t* keyid,
             uint32_t* timestamp, uint8_t* userid, mp_unit* n, mp_unit* e) {
    mp_register n_scratch, e_scratch;
    // The text is copied out of userid before the first read overwrites it; the second pass after
    // ambiguous_in_file and any further keyring need it intact.
    key_search s{flags, keyid, keyid ? std::string() : userid_text(userid), userid,
                 n ? n : n_scratch, e ? e : e_scratch, timestamp};
    const bool unique = (flags & FIND_UNIQUE) && !keyid && !s.select.empty();
    while (!keyring.empty()) {
        if (!path_exists(keyring)) add_ext_if_none(keyring, ".zuk");
        if (!path_exists(keyring)) {
            if (flags & FIND_QUIET) return KEY_NO_MATCH;
            msg("\n\aKeyring file '%s' does not exist. ", keyring.c_str());
            msg("\n");
        } else {
            announce_key_search(keyring, keyid, s.select);
            BufferedFileHandle f = open_buffered_reader(keyring, false);
            if (!f) return KEY_NO_MATCH;
            if (unique && ambiguous_in_file(*f, keyring, s)) return KEY_AMBIGUOUS;
            int status = search_keyring_file(*f, keyring, s);
            f.reset();
            if (s.found) {
                if (key_pos) *key_pos = s.pos;
                if (key_len) *key_len = s.len;
                return status;
            }
            // Only a plain "not here" leads on to another keyring; a revoked match or a read error
            // ends the search.
            if (status != KR_EOF) return status;
            // A quiet search does not make this distinction: its disabled match comes back as
            // KEY_NO_MATCH.
            if (s.disabled_match && !(flags & FIND_QUIET)) {
                msg("\n\aKey matching userid '%s' is disabled in file '%s'.\n", s.select.c_str(),
                    keyring.c_str());
                return KEY_DISABLED;
            }
        }
        if (!ask_other_keyring(keyring, s)) return KEY_NO_MATCH;
    }
    return KEY_NO_MATCH;
}

// Looks by key ID without asking or printing a search result, and without a revocation check, so a
// revoked key is found as well. Gives -1 for any failure.
long find_key_again(const std::string& keyring, const uint8_t* keyid) {
    const int precision = unit_precision();
    // find_key may alter the name it is given, so it works on a copy.
    std::string ring = keyring;
    long key_pos = 0;
    uint8_t uid[256] = {};
    mp_register n{}, e{};
    int found = find_key(FIND_QUIET | FIND_INCLUDE_DISABLED, ring, &key_pos, nullptr, keyid, nullptr, uid, n, e);
    mpr_set_precision(precision);
    return found == 0 ? key_pos : -1;
}

// Always quiet, so it never asks for another keyring, and a disabled key is reported as not found
// unless flags has FIND_INCLUDE_DISABLED. The found key is described to the user; KEY_NO_MATCH
// becomes KEY_NOT_FOUND, and other results pass through unchanged.
int find_key_to_act_on(int flags, const std::string& select, const std::string& keyring, long* key_pos,
                       int* key_len, uint8_t* userid_out, mp_unit* n, mp_unit* e) {
    uint8_t scratch[256];
    uint8_t* userid = userid_out ? userid_out : scratch;
    set_userid(userid, select);
    std::string ring = keyring;
    // FIND_ONE_FITS spares the extra pass that gathers candidates. It is a flag of this function
    // only and is masked out before find_key sees it.
    const int unique = (flags & FIND_ONE_FITS) ? 0 : unique_unless_asked();
    int status = find_key((flags & ~FIND_ONE_FITS) | FIND_QUIET | FIND_SHOW | unique, ring, key_pos, key_len,
                          nullptr, nullptr, userid, n, e);
    if (status == KEY_NO_MATCH) {
        key_not_found_msg(keyring);
        return KEY_NOT_FOUND;
    }
    return status;
}

// Gives 0 with the place of the first fitting user ID, -1 when the next key comes first, or the
// read status that ended the walk, KR_EOF for the last key in the file. key_pos must be the start
// of a key packet.
int find_userid_in_key(const std::string& keyring, long key_pos, const std::string& select,
                       long* uid_pos, int* uid_len, bool exact) {
    BufferedFileHandle file = open_buffered_reader(keyring, false);
    if (!file) return -1;
    BufferedFile& f = *file;
    mp_register n, e;
    uint8_t ctb = 0;
    int status = -1;
    if (buffered_seek(f, key_pos))
        status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .n = n, .e = e});
    if (status != KR_OK || !is_key_packet_type(ctb)) {
        return status != KR_OK ? status : -1;
    }
    // A select that names the key itself says nothing about which user ID is meant, so the key's
    // first one is taken.
    const bool first_wanted = selects_by_key(select);
    uint8_t userid[256];
    for (;;) {
        long pos = buffered_tell(f);
        status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = userid});
        // Stricter than search_keyring_file: a packet that does not read cleanly ends the walk,
        // even one the search would step over.
        if (status != KR_OK) break;
        if (is_key_packet_type(ctb)) {
            status = -1;
            break;
        }
        if (ctb != KEY_CTB_USER_ID) continue;
        if (first_wanted || userid_matches(userid_text(userid), select, exact ? nullptr : n, e)) {
            if (uid_pos) *uid_pos = pos;
            if (uid_len) *uid_len = int(buffered_tell(f) - pos);
            return 0;
        }
    }
    return status;
}

// Walks the packets after the user ID at uid_pos up to the next user ID or key and takes the first
// signature by that signer. Trust packets between them are passed by.
int find_signature_by_signer(const std::string& keyring, long uid_pos,
                             const uint8_t* signer_keyid, uint32_t* sig_timestamp, long* sig_pos,
                             int* sig_len) {
    BufferedFileHandle file = open_buffered_reader(keyring, false);
    if (!file) return -1;
    BufferedFile& f = *file;
    uint8_t ctb = 0;
    int status = -1;
    if (buffered_seek(f, uid_pos)) status = skip_keyring_packet(f, &ctb);
    if (status == KR_OK && ctb != KEY_CTB_USER_ID) status = -1;
    while (status == KR_OK) {
        long pos = buffered_tell(f);
        uint8_t keyid[KEYFRAGSIZE];
        status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .sig_keyid = keyid});
        if (status != KR_OK) break;
        if (is_key_packet_type(ctb) || ctb == KEY_CTB_USER_ID) {
            status = -1;
            break;
        }
        if (!is_signature_ctb(ctb) || memcmp(keyid, signer_keyid, KEYFRAGSIZE) != 0) continue;
        // Taken before the seek below moves the file, since the signature's length is counted from
        // it.
        long end = buffered_tell(f);
        uint8_t ts[4];
        // The timestamp follows one CTB byte, two length bytes, then version, length of material
        // and class: 1 + 2 + 3 = 6.
        if (!buffered_seek(f, pos + 6) || buffered_read(f, ts, 4) != 4) {
            status = KR_MALFORMED;
            break;
        }
        if (sig_timestamp) *sig_timestamp = get_packet_be32(ts);
        if (sig_pos) *sig_pos = pos;
        if (sig_len) *sig_len = int(end - pos);
        return 0;
    }
    return status;
}

}  // namespace zuk
