// Decrypting a public-key encrypted message: find the session-key packet
// made for one of the user's secret keys, recover the session key, and
// decipher the conventionally encrypted packet that follows the packets.
#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/mp.h"
#include "crypto/rsaglue2.h"
#include "format/framing.h"
#include "format/number_field.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/userid_table.h"
#include "packets/conventional.h"
#include "packets/pk_encrypt.h"
#include "packets/pk_messages.h"
#include "packets/read_status.h"
#include "packets/session_record.h"
#include "support/stream_buffer.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/scope_guard.h"
#include "support/settings.h"
#include "support/status_stream.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// The recipients listing, the last packet's recipient first.
void list_recipients(const std::vector<uint8_t>& seen, bool no_key) {
    if (no_key)
        msg("\nThis message can only be read by:\n");
    else
        msg_raw("\nRecipients:\n");
    clear_keyring_list();
    add_keyring_to_list(settings().PUBRING);
    setup_userid_table();
    for (size_t i = seen.size() / KEYFRAGSIZE; i-- > 0;) {
        const uint8_t* id = seen.data() + i * KEYFRAGSIZE;
        const char* who = lookup_user_id(id);
        if (who)
            msg_raw("  %s\n", who);
        else
            msg("  keyID: %s\n", key_id_text(id));
    }
    free_userid_table();
}

// What the walk over the session-key packets found: the recipients' key
// IDs, whether one of the user's keys was unlocked (and the precision it
// set), whether one stayed locked, and where the packets after the session
// keys begin.
struct SessionKeySearch {
    std::vector<uint8_t> seen;
    bool found = false;
    bool locked = false;  // a secret key of a recipient was there, but its pass phrase was not
    int key_precision = MAX_UNITS;
};

// Unlocks the user's secret key for keyid into key: true when it could be
// used. The working precision stays as the key set it, else goes back to
// its maximum.
bool unlock_recipient_key(const uint8_t* keyid, rsa_secret_key& key, SessionKeySearch& search) {
    uint8_t uid[256] = {};
    int flags = FIND_QUIET | (settings().quiet ? 0 : FIND_SHOW);
    int status = unlock_secret_key(flags, settings().SECRING, keyid, nullptr, nullptr, nullptr, uid, key);
    if (status == 0) {
        search.found = true;
        search.key_precision = unit_precision();
        status_named_key("SECRET_KEY_USED", keyid, key.pub.n, key.pub.e, uid);
        return true;
    }
    if (status == KR_BAD_PASSPHRASE) {
        search.locked = true;
        status_line("BAD_PASSPHRASE", {status_key_id(keyid)});
    }
    mpr_set_precision(MAX_UNITS);
    return false;
}

// Recovers the session-key record from the sealed number with the unlocked
// key: its length, or -1 after the message that tells why. Only faults
// found from public values (the key's size, a number not below the
// modulus) end here; a block whose contents fail their checks goes on
// with a stand-in record (open_session_record), since telling those
// checks apart, by message, progress dot or time, would let a sender
// learn the block bit by bit.
int open_session_key(rsa_secret_key& key, uint8_t* record, mp_register sealed) {
    if (!settings().quiet) say_just_a_moment();
    int status = open_session_record(record, sealed, key);
    if (status < 0) {
        if (status == RSA_KEY_TOO_LARGE)
            msg_raw("%s", KEY_TOO_LARGE_MSG);
        else if (status == RSA_MALFORMED_BLOCK)
            msg("\n\aError: RSA block is possibly malformed.  Old format, maybe?\n");
        else
            msg_raw("\a\nUnexpected error %d decrypting\n", status);
        return -1;
    }
    if (!settings().quiet) msg_raw(".");
    return int(SESSION_RECORD_LEN);
}

// Reads the session-key packet whose CTB has just been read; when it is for
// the first of the user's keys that unlocks, recovers the session-key record
// into record. sealed receives the enciphered number (wiped by the caller).
// 0, or the negative status.
int read_session_key_fields(FILE* in, const std::string& infile, rsa_secret_key& key, uint8_t* record,
                            mp_register sealed, SessionKeySearch& search) {
    int version = getc(in);
    if (version == EOF || check_version(static_cast<uint8_t>(version)) != 0) return -1;
    uint8_t keyid[KEYFRAGSIZE];
    if (fread(keyid, 1, KEYFRAGSIZE, in) != KEYFRAGSIZE) {
        msg("\n\a'%s' is not a cipher file.\n", shown_name(infile).c_str());
        return -1;
    }
    search.seen.insert(search.seen.end(), keyid, keyid + KEYFRAGSIZE);
    status_line("ENCRYPTED_TO", {status_key_id(keyid)});
    int algorithm = getc(in);
    if (algorithm == EOF || check_field_value(static_cast<uint8_t>(algorithm), 1) != 0) return -1;

    bool use_this = !search.found && unlock_recipient_key(keyid, key, search);
    mp_register number{};
    ScopeGuard wipe_number([&number] { mpr_wipe(number); });
    if (read_number_field(number, in, false, nullptr) < 0 && use_this) {
        msg("%s", RSA_BLOCK_CORRUPTED_MSG);
        return -1;
    }
    if (use_this) {
        mpr_copy(sealed, number);
        if (open_session_key(key, record, sealed) < 0) return -1;
    }
    return 0;
}

// The most of a session-key packet's body that is read into memory: room
// for the largest key's number, and then some.
constexpr long MAX_SESSION_KEY_BODY = 4096;

// Reads the session-key packet whose CTB has just been read; when it is for
// the first of the user's keys that unlocks, recovers the session-key record
// into record. sealed receives the enciphered number (wiped by the caller).
// A packet with a length is read whole (its fields from memory), so that the
// next packet starts where the length says without seeking. 0, or the
// negative status.
int read_session_key_packet(FILE* in, uint8_t ctb, const std::string& infile, rsa_secret_key& key,
                            uint8_t* record, mp_register sealed, SessionKeySearch& search) {
    long length = read_packet_length(ctb, in);
    if (length < 0) return read_session_key_fields(in, infile, key, record, sealed, search);
    std::vector<uint8_t> body(size_t(std::min(length, MAX_SESSION_KEY_BODY)));
    size_t got = fread(body.data(), 1, body.size(), in);
    for (long rest = length - long(body.size()); rest > 0 && getc(in) != EOF;) rest--;
    if (got == 0) return -1;  // no version byte: as at the end of the file
    FILE* fields = fmemopen(body.data(), got, "rb");
    if (!fields) return -1;
    int status = read_session_key_fields(fields, infile, key, record, sealed, search);
    fclose(fields);
    return status;
}

// Walks the session-key packets at the head of the input: 0 once a packet
// of another type (or the end after at least one) is reached, or the
// negative status.
int find_session_key(FILE* in, const std::string& infile, rsa_secret_key& key, uint8_t* record,
                     SessionKeySearch& search) {
    mp_register sealed{};
    ScopeGuard wipe_sealed([&sealed] { mpr_wipe(sealed); });
    for (;;) {
        mpr_set_precision(MAX_UNITS);
        int c = getc(in);
        if (c == EOF && !search.seen.empty()) return 0;  // no CKE packet after the session keys: reported later
        if (c == EOF || !(c & 0x80)) {
            msg("\n\a'%s' is not a cipher file.\n", shown_name(infile).c_str());
            return -1;
        }
        if (packet_type(static_cast<uint8_t>(c)) != CTB_SESSION_KEY) {
            ungetc(c, in);  // the CKE packet's, read next
            return 0;
        }
        int status = read_session_key_packet(in, static_cast<uint8_t>(c), infile, key, record, sealed, search);
        if (status < 0) return status;
    }
}

// Deciphers the CKE packet at the input's position with the record's
// session key into out, which is finished: 1, or the negative status.
int decipher_message(FILE* in, const byte_sink& out, const uint8_t* record) {
    int c = getc(in);
    if (!is_ctb_of_type(c, CTB_CKE)) {
        msg_raw("\a\nBad or missing CTB_CKE byte.\n");
        return -1;
    }
    long length = read_packet_length(static_cast<uint8_t>(c), in);
    // key_block: the recovered session key, wiped below.
    uint8_t key_block[KEY_BLOCK_SIZE] = {};
    std::memcpy(key_block, record + 1, IDEA_KEY_SIZE);
    cke_inflate inner;
    int status = cfb_decipher(key_block, in, out, length < 0 ? -1 : length, inner);
    explicit_bzero(key_block, sizeof key_block);
    // A write that failed is told by the output's finish ("Disk full."):
    // the plaintext itself was sound.
    if (status < 0 && status != CFB_WRITE_FAILED)
        msg("\n\aError: Decrypted plaintext is corrupted.\n");
    else if (!settings().quiet)
        msg_raw(".");
    if (sink_finish(out) != BYTES_OK && status >= 0) status = -1;
    if (status >= 0 && report_cke_inflate(inner) < 0) status = DECRYPT_INFLATE_FAILED;
    return status < 0 ? status : 1;
}

int decrypt_body(FILE* in, const std::string& infile, const byte_sink& out, rsa_secret_key& key, uint8_t* record) {
    SessionKeySearch search;
    int status = find_session_key(in, infile, key, record, search);
    if (status < 0) return status;
    // A key that stayed locked has had its own message: the user does have it.
    if (!search.found && search.locked) return -1;
    if (!search.found || settings().verbose) list_recipients(search.seen, !search.found);
    if (!search.found) {
        status_line("NO_SECRET_KEY");
        msg("\n\aYou do not have the secret key needed to decrypt this file.\n");
        return -1;
    }
    mpr_set_precision(search.key_precision);
    return decipher_message(in, out, record);
}

}  // namespace

int decryptfile(FILE* in, const std::string& infile, const byte_sink& out, const std::string& outfile) {
    if (settings().verbose)
        msg_raw("decryptfile: infile = %s, outfile = %s\n", infile.c_str(), outfile.c_str());
    rsa_secret_key key;   // wipes itself
    // record: the recovered session-key record, wiped below.
    uint8_t record[RSA_MAX_BLOCK_BYTES] = {};
    int status = decrypt_body(in, infile, out, key, record);
    explicit_bzero(record, sizeof record);
    status_decryption_end(status >= 0);
    return status;
}

}  // namespace zuk
