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

int check_key_signature_at_max(FILE* key_file, long key_offset, int key_length,
                               const std::string& userid, FILE* sig_file, long sig_offset,
                               const std::string& keyring, std::string& signer_userid,
                               uint32_t& timestamp, uint8_t& sig_class, key_index* index) {
    mpr_set_precision(MAX_UNITS);
    sig_packet sp;
    if (fseek(sig_file, sig_offset, SEEK_SET) != 0 || read_sig_packet(sig_file, &sp) != 0 ||
        !sp.fields_fit) {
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
    std::string ring = keyring;
    uint8_t signer[256] = {};
    rsa_public_key key;
    mp_register sig{};
    bool indexed = index && find_key_indexed(*index, ring, sp.keyid, signer, key.n, key.e) == 0;
    if (!indexed && find_key(FIND_QUIET, ring, nullptr, nullptr, sp.keyid, nullptr, signer, key.n, key.e) != 0)
        return SIGCHK_NO_KEY;
    signer_userid = userid_text(signer);

    if (!sig_number_ends_packet(&sp) || mpi_to_register(sig, sp.raw + sp.number_offset) < 0)
        return SIGCHK_MALFORMED;

    if (fseek(key_file, key_offset, SEEK_SET) != 0) return SIGCHK_MALFORMED;
    // recovered and digest hold the signed digest: wiped on every path below.
    uint8_t recovered[RSA_MAX_BLOCK_BYTES];
    int got = rsa_open_signature(recovered, sizeof recovered, sig, key);
    if (got != MD5_DIGEST_SIZE || recovered[0] != sp.check[0] || recovered[1] != sp.check[1]) {
        explicit_bzero(recovered, sizeof recovered);
        return got < 0 ? got : SIGCHK_BAD_CHECK_BYTES;
    }

    md5_context ctx;
    md5_file_part(&ctx, key_file, static_cast<uint64_t>(key_length));
    if (sp.sig_class != SIG_KEY_COMPROMISE)  // a compromise certificate covers the key alone
        md5_update(&ctx, reinterpret_cast<const uint8_t*>(userid.data()), userid.size());
    md5_update(&ctx, sp.raw + sp.class_offset, 5);
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_final(digest, &ctx);
    bool good = std::memcmp(digest, recovered, MD5_DIGEST_SIZE) == 0;
    explicit_bzero(recovered, sizeof recovered);
    explicit_bzero(digest, sizeof digest);
    if (!good) return SIGCHK_BAD_SIGNATURE;
    timestamp = sp.timestamp;
    return SIGCHK_GOOD;
}

}  // namespace

int check_key_signature(FILE* key_file, long key_offset, int key_length,
                        const std::string& userid, FILE* sig_file, long sig_offset,
                        const std::string& keyring, std::string& signer_userid,
                        uint32_t& timestamp, uint8_t& sig_class, key_index* index) {
    // The callers walk keyrings at their own precision: give it back.
    int saved = unit_precision();
    int status = check_key_signature_at_max(key_file, key_offset, key_length, userid, sig_file,
                                            sig_offset, keyring, signer_userid, timestamp,
                                            sig_class, index);
    if (saved > 0) mpr_set_precision(saved);
    return status;
}

}  // namespace zuk
