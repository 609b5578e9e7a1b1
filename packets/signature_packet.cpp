// The signature packet as written (type byte 0x89):
//   0 CTB, 1-2 length (21 + k), 3 version, 4 hashed count (5), 5 class,
//   6-9 timestamp, 10-17 signer key ID, 18 RSA (1), 19 digest algorithm,
//   20-21 first two digest bytes, 22.. the signature number field (2 + k).
#include <cstring>

#include "crypto/mp.h"
#include "crypto/mpi.h"
#include "crypto/rsaglue2.h"
#include "format/framing.h"
#include "keyring/key_packets.h"
#include "packets/conventional.h"
#include "packets/pk_messages.h"
#include "packets/signature.h"
#include "support/messages.h"
#include "support/settings.h"

namespace zuk {

namespace {
// 1991-01-01 07:59:59 UTC: no clock that is set right shows this or earlier.
constexpr uint32_t EARLIEST_SANE_TIME = 662716799;
}  // namespace

int make_signature_packet(uint8_t* buf, sig_digest* ctx, uint8_t sig_class, const rsa_secret_key& key,
                          digest_handoff& handoff) {
    const mp_unit* n = key.pub.n;
    const bool use_sha1 = ctx->sha1;
    int key_bytes = (mpr_bits_used(n) + 7) / 8;
    if (use_sha1 && key_bytes < 33) {
        msg_raw("\n\aError: RSA key length must be at least 264 bits.\n");
        sig_digest_wipe(ctx);
        return -1;
    }
    if (!use_sha1 && key_bytes < 32) {
        msg_raw("%s", KEY_TOO_SHORT_MSG);
        sig_digest_wipe(ctx);
        return -1;
    }
    uint32_t now = current_timestamp();
    if (now <= EARLIEST_SANE_TIME) {
        msg("\n\aError: System clock/calendar is set wrong.\n");
        sig_digest_wipe(ctx);
        return -1;
    }

    uint8_t trailer[5];
    trailer[0] = sig_class;
    put_packet_be32(now, trailer + 1);
    sig_digest_update(ctx, trailer, sizeof trailer);
    uint8_t* digest = handoff.message_digest;
    int digest_len = sig_digest_final(ctx, digest);
    handoff.digest_ready = true;

    if (!settings().quiet) say_just_a_moment();

    // sig holds the signature number and ext its external form; wiped below.
    mp_register sig{};
    int status = rsa_sign_digest(sig, digest, digest_len, key);
    if (status < 0) {
        report_rsa_failure(status, "signing");
        mpr_wipe(sig);
        return status;
    }
    uint8_t ext[2 + MAX_RSA_MODULUS_LEN + 8];
    int k = register_to_mpi(ext, sig);

    uint8_t* b = buf;
    b[0] = CTB_SIGNATURE_BYTE;
    b[1] = static_cast<uint8_t>((21 + k) >> 8);
    b[2] = static_cast<uint8_t>(21 + k);
    b[3] = static_cast<uint8_t>(settings().version_byte);
    b[4] = 5;
    b[5] = sig_class;
    put_packet_be32(now, b + 6);
    key_id_of(n, b + 10);
    b[18] = 1;
    b[19] = use_sha1 ? DIGEST_SHA1 : DIGEST_MD5;
    b[20] = digest[0];
    b[21] = digest[1];
    std::memcpy(b + 22, ext, static_cast<size_t>(2 + k));

    if (!settings().quiet) msg_raw(".");
    mpr_wipe(sig);
    std::memset(ext, 0, sizeof ext);
    return 24 + k;
}

}  // namespace zuk
