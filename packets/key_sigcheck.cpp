// Checking a key certification (classes 0x10..0x13) or a key compromise
// certificate (0x20) stored in a keyring. Both are MD5 signatures over the
// key packet as stored, then (certifications only) the user ID's text, then
// the class and timestamp bytes taken from the signature packet.
#include <cstring>

#include "crypto/md5.h"
#include "crypto/mp.h"
#include "crypto/mpi.h"
#include "crypto/rsaglue2.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "keyring/key_index.h"
#include "keyring/key_packets.h"
#include "packets/sig_packet.h"
#include "packets/sigcheck.h"
#include "packets/signature.h"
#include "support/messages.h"

namespace zuk {

namespace {

bool is_key_signature_class(uint8_t c) { return (c >= 0x10 && c <= 0x13) || c == 0x20; }

// prepare_key_signature at the full precision, which its caller restores.
int prepare_at_max(const md5_context& key_digest, const std::string& userid, BufferedFile& sig_file, long sig_offset,
                   const std::string& keyring, std::string& signer_userid, uint8_t& sig_class, key_index* index,
                   key_signature_check& check) {
    mpr_set_precision(MAX_UNITS);
    sig_packet sp;
    if (!buffered_seek(sig_file, sig_offset) || read_sig_packet(sig_file, &sp) != 0 || !sp.fields_fit) {
        msg("\n\aError: Badly-formed or corrupted signature certificate.\n");
        return SIGCHK_MALFORMED;
    }
    if (check_version(sp.version) != 0) return SIGCHK_UNSUPPORTED;
    if (sp.hashed_count != 5) return SIGCHK_UNSUPPORTED;
    sig_class = sp.sig_class;
    if (!is_key_signature_class(sp.sig_class)) {
        unsupported_format_msg();
        return SIGCHK_UNSUPPORTED;
    }
    if (sp.pk_algorithm != 1) return SIGCHK_BAD_PK_ALGORITHM;
    if (sp.digest_algorithm != DIGEST_MD5) return SIGCHK_BAD_DIGEST_ALGORITHM;

    // The signer's public key: public, it needs no wiping.
    check.signer = find_signer(index, keyring, sp.keyid);
    if (!check.signer) return SIGCHK_NO_KEY;
    const uint8_t* signer = check.signer->userid;
    signer_userid.assign(reinterpret_cast<const char*>(signer + 1), signer[0]);  // its room kept

    if (!sig_number_ends_packet(&sp) || mpi_to_register(check.signature, sp.raw + sp.number_offset) < 0)
        return SIGCHK_MALFORMED;
    check.check[0] = sp.check[0];
    check.check[1] = sp.check[1];
    check.timestamp = sp.timestamp;
    check.units = unit_precision();
    check.digest = key_digest;
    if (sp.sig_class != SIG_KEY_COMPROMISE)  // a compromise certificate covers the key alone
        md5_update(&check.digest, reinterpret_cast<const uint8_t*>(userid.data()), userid.size());
    md5_update(&check.digest, sp.raw + sp.class_offset, 5);
    return SIGCHK_GOOD;
}

int finish_at(const key_signature_check& check) {
    mpr_set_precision(check.units);
    // recovered and digest hold the signed digest: wiped on every path below.
    uint8_t recovered[RSA_MAX_BLOCK_BYTES];
    int got = rsa_open_signature(recovered, sizeof recovered, check.signature, check.signer->key);
    if (got != MD5_DIGEST_SIZE || recovered[0] != check.check[0] || recovered[1] != check.check[1]) {
        explicit_bzero(recovered, sizeof recovered);
        return got < 0 ? got : SIGCHK_BAD_CHECK_BYTES;
    }
    md5_context ctx = check.digest;
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_final(digest, &ctx);
    bool good = std::memcmp(digest, recovered, MD5_DIGEST_SIZE) == 0;
    explicit_bzero(recovered, sizeof recovered);
    explicit_bzero(digest, sizeof digest);
    return good ? SIGCHK_GOOD : SIGCHK_BAD_SIGNATURE;
}

// Runs step and gives the caller's precision back: the callers walk
// keyrings at their own.
template <class Step>
int at_caller_precision(Step step) {
    int saved = unit_precision();
    int status = step();
    if (saved > 0) mpr_set_precision(saved);
    return status;
}

}  // namespace

int prepare_key_signature(const md5_context& key_digest, const std::string& userid, BufferedFile& sig_file,
                          long sig_offset, const std::string& keyring, std::string& signer_userid,
                          uint8_t& sig_class, key_index* index, key_signature_check& check) {
    return at_caller_precision([&] {
        return prepare_at_max(key_digest, userid, sig_file, sig_offset, keyring, signer_userid, sig_class,
                              index, check);
    });
}

int finish_key_signature(const key_signature_check& check) {
    return at_caller_precision([&] { return finish_at(check); });
}

bool key_packet_digest(BufferedFile& f, long key_offset, int key_length, md5_context& digest) {
    if (!buffered_seek(f, key_offset)) return false;
    size_t avail = 0;
    const uint8_t* packet = buffered_view(f, size_t(key_length), &avail);
    md5_init(&digest);
    md5_update(&digest, packet, avail);
    return true;
}

int check_key_signature(BufferedFile& key_file, long key_offset, int key_length,
                        const std::string& userid, BufferedFile& sig_file, long sig_offset,
                        const std::string& keyring, std::string& signer_userid,
                        uint32_t& timestamp, uint8_t& sig_class, key_index* index) {
    md5_context key_digest{};
    bool key_read = key_packet_digest(key_file, key_offset, key_length, key_digest);
    key_signature_check check;
    int status = prepare_key_signature(key_digest, userid, sig_file, sig_offset, keyring, signer_userid,
                                       sig_class, index, check);
    if (status != SIGCHK_GOOD) return status;
    if (!key_read) return SIGCHK_MALFORMED;
    status = finish_key_signature(check);
    if (status == SIGCHK_GOOD) timestamp = check.timestamp;
    return status;
}

}  // namespace zuk
