// Checking a key signature met in a keyring listing, and the marker the
// listings show for the result.
#include "keycmds/listed_signature.h"
#include "support/settings.h"

namespace zuk {

bool listed_key_digest(BufferedFile& f, const ListedKey& key, md5_context& digest) {
    return key_packet_digest(f, key.pos, key.len, digest);
}

void prepare_listed_signature(BufferedFile& f, const md5_context* key_digest, const std::string& userid, long sig_pos,
                              const std::string& keyring, key_index& index, listed_signature_check& c) {
    // What an earlier check left in c is not this one's.
    c.signer.clear();
    c.sig_class = 0;
    const std::string& pubring = settings().PUBRING;
    const md5_context none{};
    const md5_context& digest = key_digest ? *key_digest : none;
    c.status = prepare_key_signature(digest, userid, f, sig_pos, keyring, c.signer, c.sig_class, &index, c.check);
    if (c.status == SIGCHK_NO_KEY && keyring != pubring)
        c.status = prepare_key_signature(digest, userid, f, sig_pos, pubring, c.signer, c.sig_class, &index,
                                         c.check);
    // An unreadable key packet fails only a signature that would be checked.
    if (c.status == SIGCHK_GOOD && !key_digest) c.status = SIGCHK_MALFORMED;
    // A prepared signature's stored time is the one its packet gave.
    c.time = c.status == SIGCHK_GOOD ? c.check.timestamp : signature_time(f, sig_pos);
}

void finish_listed_signature(listed_signature_check& c) {
    if (c.status == SIGCHK_GOOD) c.status = finish_key_signature(c.check);
}

int check_listed_signature(BufferedFile& f, const ListedKey& key, const std::string& userid, long sig_pos,
                           const std::string& keyring, std::string& signer, uint32_t& time,
                           uint8_t& sig_class, key_index& index) {
    md5_context key_digest{};
    bool key_read = listed_key_digest(f, key, key_digest);
    listed_signature_check c;
    prepare_listed_signature(f, key_read ? &key_digest : nullptr, userid, sig_pos, keyring, index, c);
    finish_listed_signature(c);
    signer = c.signer;
    time = c.time;
    sig_class = c.sig_class;
    return c.status;
}

char signature_check_marker(int check_status) {
    if (check_status == SIGCHK_GOOD) return '!';
    if (check_status == SIGCHK_NO_KEY || check_status == SIGCHK_KEY_TOO_LARGE) return '?';
    if (check_status == SIGCHK_BAD_SIGNATURE) return '*';
    return '%';
}

}  // namespace zuk
