// Key certifications (class 0x10, over the key packet and a user ID) and key
// compromise certificates (class 0x20, over the key packet alone), inserted
// into a keyring by rewriting it through a working file.
#include "packets/certify.h"

#include <cstring>
#include <span>
#include <vector>

#include "crypto/mp.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "keyring/keyring_messages.h"
#include "packets/sig_digest.h"
#include "packets/signature.h"
#include "support/buffered_file.h"
#include "support/console.h"
#include "support/file_handle.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "support/shown_text.h"

namespace zuk {

namespace {


// Rewrites keyring with the packet (and a trust packet when trust >= 0)
// inserted at offset `at`. 0, or -1 (TEMP_CANNOT_CREATE when no working
// file could be made) with the keyring unchanged.
int insert_into_keyring(const std::string& keyring, BufferedFile& ring, long at, std::span<const uint8_t> packet,
                        int trust, int temp_flags) {
    std::string work;
    const int made = tempfile(temp_flags, work);
    if (made == TEMP_CANNOT_CREATE) return made;
    FileHandle out = made != TEMP_OK ? FileHandle() : open_file(work, "wb");
    if (!out) {
        msg("\n\aCan't create output file to update key ring.\n");
        if (!work.empty()) rmtemp(work);
        return -1;
    }
    int status = buffered_seek(ring, 0) ? buffered_copy(ring, out.get(), at) : -1;
    if (status == 0 && fwrite(packet.data(), 1, packet.size(), out.get()) != packet.size()) status = -1;
    if (status == 0 && trust >= 0) write_trust_packet(out.get(), static_cast<uint8_t>(trust));
    if (status == 0) status = buffered_copy(ring, out.get(), COPY_ALL);
    if (ring.failed) status = -1;
    if (check_write_error(out.get()) != 0) status = -1;
    out.close();
    if (status != 0 || replace_with_backup(work, keyring) != 0) {
        rmtemp(work);
        return -1;
    }
    return 0;
}

// The offset after the packet at f's position and a trust packet following
// it, if any; f is left there. -1 when the packet cannot be skipped.
long after_with_trust(BufferedFile& f) {
    uint8_t ctb = 0;
    if (skip_keyring_packet(f, &ctb) != KR_OK) return -1;
    long after = buffered_tell(f);
    if (skip_keyring_packet(f, &ctb) == KR_OK && ctb == KEY_CTB_TRUST) return buffered_tell(f);
    buffered_seek(f, after);
    return after;
}

// Where a certification of a user ID goes: after the user ID (and its
// trust packet), and the user ID as stored, which the certification covers.
struct CertificationPlace {
    long insert_at = -1;
    std::string uid_text;
};

// Finds the user ID that userid selects (exactly, or as a fragment) in the
// key at key_offset and where its certification goes; refuses a user ID
// the signer has certified already -> 0 or -1.
int locate_certification(BufferedFile& f, const std::string& keyring, long key_offset, const std::string& userid,
                         bool exact, const uint8_t* signer_keyid, const std::string& signer_userid,
                         CertificationPlace& place) {
    long uid_pos = 0;
    int uid_len = 0;
    if (find_userid_in_key(keyring, key_offset, userid, &uid_pos, &uid_len, exact) != 0) return -1;
    uint8_t uid[256] = {};
    uint8_t ctb = 0;
    buffered_seek(f, uid_pos);
    if (read_keyring_packet(f, nullptr, {.ctb = &ctb, .userid = uid}) != KR_OK) return -1;
    place.uid_text = userid_text(uid);
    buffered_seek(f, uid_pos);
    place.insert_at = after_with_trust(f);
    if (place.insert_at < 0) return -1;

    // The signatures already under this user ID.
    for (;;) {
        uint8_t sig_keyid[KEYFRAGSIZE] = {};
        int status = read_keyring_packet(f, nullptr, {.ctb = &ctb, .sig_keyid = sig_keyid});
        if (status == KR_EOF || is_key_packet_type(ctb) || ctb == KEY_CTB_USER_ID) return 0;
        if (status != KR_OK && status != KR_UNSUPPORTED) return -1;
        if (status == KR_OK && is_signature_ctb(ctb) && std::memcmp(sig_keyid, signer_keyid, KEYFRAGSIZE) == 0) {
            msg("\n\aKey is already signed by user '%s'.\n", shown_text(signer_userid).c_str());
            return -1;
        }
    }
}

// The length bytes of the packet at offset (empty when they cannot be read).
std::vector<uint8_t> read_packet_bytes(BufferedFile& f, long offset, int length) {
    std::vector<uint8_t> bytes(size_t(length > 0 ? length : 0));
    if (!buffered_seek(f, offset) || buffered_read(f, bytes.data(), bytes.size()) != bytes.size()) bytes.clear();
    return bytes;
}

// The offset of the key packet that is byte for byte key_packet, or -1.
long find_key_packet(BufferedFile& f, const std::vector<uint8_t>& key_packet) {
    if (key_packet.empty() || !buffered_seek(f, 0)) return -1;
    for (;;) {
        long pos = buffered_tell(f);
        uint8_t ctb = 0;
        if (skip_keyring_packet(f, &ctb) != KR_OK) return -1;
        long next = buffered_tell(f);
        if (!is_key_packet_type(ctb) || next - pos != long(key_packet.size())) continue;
        if (read_packet_bytes(f, pos, int(key_packet.size())) == key_packet) return pos;
        buffered_seek(f, next);
    }
}

// MD5 context started with the key packet as stored.
void digest_key_packet(sig_digest* ctx, BufferedFile& f, long key_offset, int key_length) {
    sig_digest_init(ctx, false);
    buffered_seek(f, key_offset);
    size_t avail = 0;
    const uint8_t* packet = buffered_view(f, size_t(key_length), &avail);
    sig_digest_update(ctx, packet, avail);
}

// make_signature_packet over ctx, which digest_key_packet started as MD5
// whatever the document signatures use. No encryption follows a
// certification: its digest is wiped at once.
int make_key_signature(uint8_t* buf, sig_digest* ctx, uint8_t sig_class, const rsa_secret_key& k) {
    digest_handoff handoff;
    int len = make_signature_packet(buf, ctx, sig_class, k, handoff);
    explicit_bzero(handoff.message_digest, sizeof handoff.message_digest);
    return len;
}

}  // namespace

int certify_key(const std::string& keyring, long key_offset, int key_length,
                const std::string& userid, const uint8_t* signer_keyid,
                const std::string& signer_userid, bool unattended, const std::string& secring,
                KeyringChange* change) {
    BufferedFileHandle file = open_buffered_reader(keyring, false);
    if (!file) {
        cant_open_keyring_msg(keyring);
        return -1;
    }
    CertificationPlace place;
    if (locate_certification(*file, keyring, key_offset, userid, false, signer_keyid, signer_userid,
                             place) != 0)
        return -1;
    // The key packet as stored is what the certification covers: without
    // it there is nothing to certify.
    std::vector<uint8_t> key_packet = read_packet_bytes(*file, key_offset, key_length);
    if (key_packet.empty()) {
        key_not_found_msg(keyring);
        return -1;
    }

    if (!unattended) {
        msg("\n\nREAD CAREFULLY:  Based on your own direct first-hand knowledge, are\n"
            "you absolutely certain that you are prepared to solemnly certify that\n"
            "the above public key actually belongs to the user specified by the\n"
            "above user ID (y/N)? ");
        if (!get_yes_no("certify_key", 'n')) return -1;
    }

    mpr_set_precision(MAX_UNITS);
    sig_digest ctx;
    sig_digest_init(&ctx, false);
    sig_digest_update(&ctx, key_packet.data(), key_packet.size());
    sig_digest_update(&ctx, reinterpret_cast<const uint8_t*>(place.uid_text.data()), place.uid_text.size());

    // The signer is selected by its key ID, so that the certification is
    // made with exactly the key it names.
    rsa_secret_key k;
    uint8_t signer_uid[256] = {};
    set_userid(signer_uid, signer_userid);
    if (unlock_secret_key(unattended ? 0 : FIND_ALWAYS_ASK,
                          secring.empty() ? settings().SECRING : secring, signer_keyid,
                          nullptr, nullptr, nullptr, signer_uid, k) != 0) {
        sig_digest_wipe(&ctx);
        return -1;
    }
    uint8_t packet[MAX_SIG_PACKET];
    int len = make_key_signature(packet, &ctx, SIG_KEY_CERT, k);
    if (len < 0) return -1;
    const int committed = change ? change->commit() : KEYRING_SAME;
    if (committed < 0) return committed;
    if (committed == KEYRING_CHANGED) {
        // Another run changed the keyring while this one asked: the
        // certification goes where that key's user ID stands now.
        file = open_buffered_reader(keyring, false);
        long now_at = file ? find_key_packet(*file, key_packet) : -1;
        if (now_at < 0) {
            key_not_found_msg(keyring);
            return -1;
        }
        if (locate_certification(*file, keyring, now_at, place.uid_text, true, signer_keyid, signer_userid,
                                 place) != 0)
            return -1;
    }
    int status = insert_into_keyring(keyring, *file, place.insert_at, {packet, size_t(len)}, 0xC7, TMP_SCRATCH);
    if (status != 0) return run_end_or(status, -1);
    msg("\nKey signature certificate added.\n");
    return 0;
}

int sign_key(const std::string& userid, const std::string& signer, const std::string& keyring) {
    KeyringChange change(keyring);
    if (change.status() != 0) return change.status();
    // The signer's key: n and e only, nothing unlocked yet.
    std::string secring = settings().SECRING;
    uint8_t signer_uid[256] = {};
    set_userid(signer_uid, signer);
    mp_register sn{}, se{};
    int status = find_key(FIND_SECRET_PROMPT | FIND_UNIQUE, secring, nullptr, nullptr, nullptr, nullptr,
                          signer_uid, sn, se);
    if (status != 0) return status == KEY_AMBIGUOUS ? status : -1;
    uint8_t signer_keyid[KEYFRAGSIZE];
    key_id_of(sn, signer_keyid);
    std::string signer_text = userid_text(signer_uid);

    std::string ring = keyring;
    uint8_t uid[256] = {};
    mp_register n{}, e{};
    if (find_key(FIND_QUIET | FIND_CHECK_REVOKED, ring, nullptr, nullptr, signer_keyid, nullptr, uid,
                 n, e) != 0) {
        msg("\nError: Key for signing userid '%s'\ndoes not appear in public keyring '%s'.\n"
            "Thus, a signature made with this key cannot be checked on this keyring.\n",
            signer_text.c_str(), ring.c_str());
        return -1;
    }

    msg("\nLooking for key for user '%s':\n", userid.c_str());
    long key_pos = 0;
    int key_len = 0;
    set_userid(uid, userid);
    status = find_key(FIND_SHOW | FIND_CHECK_REVOKED | unique_unless_asked(), ring, &key_pos, &key_len, nullptr,
                      nullptr, uid, n, e);
    if (status == KEY_AMBIGUOUS) return status;
    if (status == KEY_NO_MATCH || status == KEY_DISABLED) return KEY_NOT_FOUND;
    if (status != 0) return -1;
    show_key_fingerprint(msg_stream(), n, e);
    status = certify_key(ring, key_pos, key_len, userid_text(uid), signer_keyid, signer_text, settings().BATCHMODE,
                         "", &change);
    return status == 0 ? 0 : run_end_or(status, -1);
}

int make_compromise_certificate(const uint8_t* keyid, const std::string& keyring, KeyringChange* change) {
    set_output_place(keyring);
    rsa_secret_key k;
    uint8_t uid[256] = {};
    if (unlock_secret_key(0, settings().SECRING, keyid, nullptr, nullptr, nullptr, uid, k) != 0)
        return -1;
    std::string ring = keyring;
    long key_pos = 0;
    int key_len = 0;
    mp_register n{}, e{};
    uint8_t pub_uid[256] = {};
    if (find_key(0, ring, &key_pos, &key_len, keyid, nullptr, pub_uid, n, e) != 0) return -1;

    BufferedFileHandle file = open_buffered_reader(ring, false);
    if (!file) {
        cant_open_keyring_msg(ring);
        return -1;
    }
    BufferedFile& f = *file;
    buffered_seek(f, key_pos);
    long insert_at = after_with_trust(f);
    uint8_t ctb = 0;
    if (insert_at < 0) return -1;
    if (skip_keyring_packet(f, &ctb) == KR_OK && is_signature_ctb(ctb)) {
        msg("This key has already been revoked.\n");
        return -1;
    }

    sig_digest ctx;
    digest_key_packet(&ctx, f, key_pos, key_len);
    uint8_t packet[MAX_SIG_PACKET];
    int len = make_key_signature(packet, &ctx, SIG_KEY_COMPROMISE, k);
    if (len < 0) return -1;
    if (change)
        if (int committed = change->commit_unchanged(); committed != 0) return committed;
    int status = insert_into_keyring(ring, f, insert_at, {packet, size_t(len)}, -1, 0);
    if (status != 0) return run_end_or(status, -1);
    msg("\nKey compromise certificate created.\n");
    return 0;
}

}  // namespace zuk
