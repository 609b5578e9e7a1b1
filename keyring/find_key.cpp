// Selecting keys by user ID fragment or key ID, the compromise test, and
// locating user IDs and signatures inside a key.
#include <cstring>

#include "format/framing.h"
#include "keyring/describe_key.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/trust_bytes.h"
#include "support/console.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"

namespace zuk {

// Looks up keys by reading packets in file order and remembering the key packet to which the
// following user IDs belong. find_key takes one keyring at a time, has search_keyring_file walk
// it, and may go on to another ring whose name the user types. The lookups for a user ID or a
// signature start from a given offset and stop where the enclosing key or user ID ends. Text is
// compared with both sides folded to lower case.
static std::string lower_ascii(std::string s) {
    fold_lower(s);
    return s;
}

bool userid_matches(const std::string& userid, const std::string& select, const mp_unit* n) {
    if (select.empty()) return true;
    if (userid.empty()) return false;
    std::string id = userid;
    std::string text = select;
    // With n, a select of "0x1A2B" becomes the fragment "1a2b" and is sought in the key ID digits
    // instead of the user ID text. Without n the prefix is ordinary text.
    if (n && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        id = key_id_text_of(n);
        text = text.substr(2);
    }
    id = lower_ascii(id);
    text = lower_ascii(text);
    if (!n) return id == text;
    return id.find(text) != std::string::npos;
}

int key_is_compromised(FILE* f) {
    long start = ftell(f);
    int result = -1;
    uint8_t ctb = 0;
    if (skip_keyring_packet(f, &ctb) == KR_OK) {
        long after_key = ftell(f);
        // A trust packet may stand between the key and its certificate. Whatever else follows is
        // put back by seeking, so that the next getc sees its type byte.
        if (skip_keyring_packet(f, &ctb) != KR_OK || ctb != KEY_CTB_TRUST) fseek(f, after_key, SEEK_SET);
        int c = getc(f);
        if (c == EOF) {
            result = -1;
        } else if (!is_signature_ctb(uint8_t(c))) {
            result = 0;
        } else {
            long len = read_packet_length(uint8_t(c), f);
            uint8_t head[3];  // version, length of material, class
            // A short or unreadable signature leaves the result at -1, unknown. Otherwise the
            // class byte decides, 0x20 marking the compromise certificate.
            if (len >= 0 && len < 291 && fread(head, 1, 3, f) == 3) result = head[2] == 0x20 ? 1 : 0;
        }
    }
    fseek(f, start, SEEK_SET);
    return result;
}

namespace {

// One search of find_key: what is sought, where the key's values go, and
// where the key was found.
struct key_search {
    int flags;
    const uint8_t* keyid;   // the key ID sought, or null
    std::string select;     // else the user ID text sought
    uint8_t* userid;
    mp_unit* n;
    mp_unit* e;
    uint32_t* timestamp;
    bool found = false;
    long pos = 0;
    int len = 0;
};

// Searches the open keyring file -> with found set, the key's read status;
// else KR_EOF (not here), KEY_REVOKED (every match was revoked) or a read
// status (its message printed).
int search_keyring_file(FILE* f, const std::string& keyring, key_search& s) {
    const int flags = s.flags;
    mp_unit* const n = s.n;
    long cur_pos = 0;
    int cur_len = 0;
    int cur_status = KR_EOF;  // no current key yet
    // Starts true so that user IDs ahead of the first key packet are ignored; each key packet
    // clears it again.
    bool passed_over = true;
    bool refused = false;  // a matching key was revoked
    for (;;) {
        long pos = ftell(f);
        uint8_t ctb = 0;
        uint32_t ts = 0;
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .timestamp = &ts, .userid = s.userid,
                                                      .n = n, .e = s.e});
        if (status == KR_EOF) break;
        // A malformed or unsupported packet does not stop the walk, because the packets behind it
        // can still be read. Other read errors end the search.
        if (status < -1 && status != KR_MALFORMED && status != KR_UNSUPPORTED) {
            msg("\n\aCould not read key from file '%s'.\n", keyring.c_str());
            return status;
        }
        if (is_key_packet_type(ctb)) {
            cur_pos = pos;
            cur_len = int(ftell(f) - pos);
            cur_status = status;
            passed_over = false;
            if (status != KR_OK) mpr_wipe(n);  // an unreadable key has no key ID
            if (s.timestamp) *s.timestamp = status == KR_OK ? ts : 0;
            // Disabled keys are passed over only in a text search; a search by key ID still finds
            // them.
            if (!s.keyid && !(flags & FIND_INCLUDE_DISABLED)) {
                uint8_t trust = 0;
                if (read_trust_byte(f, &trust) == 0 && (trust & KC_DISABLED)) passed_over = true;
            }
            continue;
        }
        // A key is decided only at one of its user ID packets, even when sought by key ID. So
        // userid holds a user ID of the key on success, and a key without one is not found.
        if (ctb != KEY_CTB_USER_ID || status != KR_OK || passed_over) continue;
        bool match;
        if (s.keyid)
            match = cur_status == KR_OK && key_id_matches(s.keyid, n);
        else
            match = userid_matches(userid_text(s.userid), s.select, n);
        if (!match) continue;
        if (flags & FIND_SHOW) describe_key(f, cur_pos, 0);
        fseek(f, cur_pos, SEEK_SET);
        // key_is_compromised must start at the key packet, hence the seek above. Its -1 for
        // unknown counts as revoked here, so a key with nothing after it to check is refused too.
        if ((flags & FIND_CHECK_REVOKED) && cur_status == KR_OK && key_is_compromised(f) != 0) {
            if (flags & FIND_SHOW)
                msg("\n\aSorry, this key has been revoked by its owner.\n");
            else
                msg("\nKey for user ID \"%s\"\nhas been revoked.  You cannot use this key.\n",
                    userid_text(s.userid).c_str());
            // Resumes just behind the key packet. With passed_over set, the key's remaining user
            // IDs are skipped, and the search goes on with the next key.
            fseek(f, cur_pos + cur_len, SEEK_SET);
            passed_over = refused = true;
            continue;
        }
        s.found = true;
        s.pos = cur_pos;
        s.len = cur_len;
        return cur_status;
    }
    return refused ? KEY_REVOKED : KR_EOF;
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
    get_line(name, 59, true);
    // An empty name ends the loop in find_key, which then returns -1.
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

int find_key(int flags, std::string& keyring, long* key_pos, int* key_len, const uint8_t* keyid,
             uint32_t* timestamp, uint8_t* userid, mp_unit* n, mp_unit* e) {
    mp_register n_scratch, e_scratch;
    // The text sought is copied out of userid now, because reading packets overwrites that buffer.
    // Scratch registers stand in for a null n or e, since matching needs n even when the caller
    // does not.
    key_search s{flags, keyid, keyid ? std::string() : userid_text(userid), userid,
                 n ? n : n_scratch, e ? e : e_scratch, timestamp};
    while (!keyring.empty()) {
        // The extension is tried only when the name as given does not exist.
        if (!path_exists(keyring)) add_ext_if_none(keyring, ".zuk");
        if (!path_exists(keyring)) {
            if (flags & FIND_QUIET) return -1;
            msg("\n\aKeyring file '%s' does not exist. ", keyring.c_str());
            msg("\n");
        } else {
            announce_key_search(keyring, keyid, s.select);
            FILE* f = fopen(keyring.c_str(), "rb");
            if (!f) return -1;
            int status = search_keyring_file(f, keyring, s);
            fclose(f);
            // found is tested before status, as an unreadable key can be found and still carry a
            // negative status.
            if (s.found) {
                if (key_pos) *key_pos = s.pos;
                if (key_len) *key_len = s.len;
                return status;
            }
            // Only a plain miss leads to the question for another keyring; KEY_REVOKED and read
            // errors go straight back to the caller.
            if (status != KR_EOF) return status;
        }
        if (!ask_other_keyring(keyring, s)) return -1;
    }
    return -1;
}

int find_userid_in_key(const std::string& keyring, long key_pos, const std::string& select,
                       long* uid_pos, int* uid_len, bool exact) {
    FILE* f = fopen(keyring.c_str(), "rb");
    if (!f) return -1;
    mp_register n, e;
    uint8_t ctb = 0;
    int status = -1;
    if (fseek(f, key_pos, SEEK_SET) == 0)
        status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .n = n, .e = e});
    if (status != KR_OK || !is_key_packet_type(ctb)) {
        fclose(f);
        return status != KR_OK ? status : -1;
    }
    // key_pos has already settled which key is meant, so a key ID as select has nothing left to
    // choose and the first user ID is taken.
    bool first_wanted = select.size() >= 2 && select[0] == '0' && select[1] == 'x';
    uint8_t userid[256];
    for (;;) {
        long pos = ftell(f);
        status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = userid});
        if (status != KR_OK) break;
        if (is_key_packet_type(ctb)) {
            status = -1;
            break;
        }
        if (ctb != KEY_CTB_USER_ID) continue;
        // A null n makes userid_matches compare the whole user ID instead of a fragment.
        if (first_wanted || userid_matches(userid_text(userid), select, exact ? nullptr : n)) {
            if (uid_pos) *uid_pos = pos;
            if (uid_len) *uid_len = int(ftell(f) - pos);
            fclose(f);
            return 0;
        }
    }
    fclose(f);
    return status;
}

int find_signature_by_signer(const std::string& keyring, long uid_pos,
                             const uint8_t* signer_keyid, uint32_t* sig_timestamp, long* sig_pos,
                             int* sig_len) {
    FILE* f = fopen(keyring.c_str(), "rb");
    if (!f) return -1;
    uint8_t ctb = 0;
    int status = -1;
    if (fseek(f, uid_pos, SEEK_SET) == 0) status = skip_keyring_packet(f, &ctb);
    if (status == KR_OK && ctb != KEY_CTB_USER_ID) status = -1;
    while (status == KR_OK) {
        long pos = ftell(f);
        uint8_t keyid[KEYFRAGSIZE];
        status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .sig_keyid = keyid});
        if (status != KR_OK) break;
        // The signatures on this user ID end at the next user ID or key; other packets between
        // them, such as trust packets, are passed over.
        if (is_key_packet_type(ctb) || ctb == KEY_CTB_USER_ID) {
            status = -1;
            break;
        }
        if (!is_signature_ctb(ctb) || memcmp(keyid, signer_keyid, KEYFRAGSIZE) != 0) continue;
        // The end is noted before the seek below moves the file position.
        long end = ftell(f);
        uint8_t ts[4];
        // The timestamp follows the type byte, two length bytes, version, material length and
        // class, 1 + 2 + 3 = 6 bytes. For a packet at 100 it is read from 106 to 109.
        if (fseek(f, pos + 6, SEEK_SET) != 0 || fread(ts, 1, 4, f) != 4) {
            status = KR_MALFORMED;
            break;
        }
        if (sig_timestamp) *sig_timestamp = get_packet_be32(ts);
        if (sig_pos) *sig_pos = pos;
        if (sig_len) *sig_len = int(end - pos);
        fclose(f);
        return 0;
    }
    fclose(f);
    return status;
}

}  // namespace zuk
