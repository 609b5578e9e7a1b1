// The signing stage: the signature packet over a whole file, followed by
// the file in a literal packet (or the file itself when it is already a
// packet file), or standing alone for a separate signature.
#include <cstring>

#include "crypto/mp.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "packets/literal.h"
#include "packets/sig_digest.h"
#include "packets/signature.h"
#include "packets/stage_files.h"
#include "support/copies.h"
#include "support/secret_buffer.h"
#include "support/stream_buffer.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"

namespace zuk {

namespace {

// Unlocks the secret key selected by userid, checks its public half as the
// public keyring holds it, and lays out the signature packet over what ctx
// has absorbed in packet (MAX_SIG_PACKET bytes). Its length, or -1 after a
// message, or KEY_AMBIGUOUS when userid fits several secret keys (listed);
// ctx is wiped either way.
int sign_digest(sig_digest* ctx, const std::string& userid, char mode, uint8_t* packet, digest_handoff& handoff) {
    // key: the unlocked secret key (it wipes itself); its public half is then
    // taken as the public keyring holds it.
    rsa_secret_key key;
    uint8_t uid[256] = {};
    set_userid(uid, userid);
    uint32_t created = 0;
    int unlocked = unlock_secret_key(FIND_UNIQUE, settings().SECRING, nullptr, &created, nullptr, nullptr, uid, key);
    if (unlocked != 0) {
        sig_digest_wipe(ctx);
        return unlocked == KEY_AMBIGUOUS ? KEY_AMBIGUOUS : -1;
    }
    uint8_t keyid[KEYFRAGSIZE];
    key_id_of(key.pub.n, keyid);
    std::string pubring = settings().PUBRING;
    uint8_t pub_uid[256] = {};
    if (find_key(FIND_CHECK_REVOKED, pubring, nullptr, nullptr, keyid, nullptr, pub_uid, key.pub.n,
                 key.pub.e) != 0) {
        sig_digest_wipe(ctx);
        return -1;
    }
    int len = make_signature_packet(packet, ctx, mode == 't' ? SIG_TEXT : SIG_BINARY, key, handoff);
    key.wipe_secret();
    return len;
}

// Copies the rest of in to out, digesting it on the way: 0, -1 when a read
// or write fails, or SIGN_INPUT_CHANGED when the digest is not the one of
// the data that was signed (signed_digest).
int copy_as_signed(FILE* in, FILE* out, bool sha1, const uint8_t* signed_digest) {
    sig_digest again;
    sig_digest_init(&again, sha1);
    SecretBuffer block(COPY_BLOCK);  // plaintext
    size_t got;
    int status = 0;
    while (status == 0 && (got = fread(block.data(), 1, block.size(), in)) > 0) {
        sig_digest_update(&again, block.data(), got);
        if (fwrite(block.data(), 1, got, out) != got) status = -1;
    }
    if (ferror(in)) status = -1;
    uint8_t digest[SHA1_DIGEST_SIZE];  // secret: wiped below
    int len = sig_digest_final(&again, digest);
    if (status == 0 && std::memcmp(digest, signed_digest, size_t(len)) != 0) status = SIGN_INPUT_CHANGED;
    explicit_bzero(digest, sizeof digest);
    return status;
}

}  // namespace

int signfile(bool already_packed, bool separate, const std::string& userid,
             const std::string& infile, const std::string& outfile, char mode,
             const std::string& literal_name, digest_handoff& handoff) {
    mpr_set_precision(MAX_UNITS);
    if (settings().verbose)
        msg_raw("signfile: infile = '%s', outfile = '%s', mode = '%c', literalfile = '%s'\n",
                infile.c_str(), outfile.c_str(), mode, literal_name.c_str());

    sig_digest ctx;
    sig_digest_init(&ctx, run_flags().use_sha1);
    FILE* in = open_stage_input(infile, SIGN_CANT_OPEN);
    if (!in) {
        sig_digest_wipe(&ctx);
        return -1;
    }
    // Data that a literal packet cannot frame is refused before any pass
    // phrase is asked for.
    bool too_large = !separate && !already_packed && !literal_fits(remaining_length(in), infile);
    if (!too_large) sig_digest_file_part(&ctx, in, -1);
    bool read_error = ferror(in) != 0;
    stage_close(in);
    if (read_error || too_large) {
        sig_digest_wipe(&ctx);
        return -1;
    }

    // The file is read again for the output: what is sent must be what the
    // signature covers, so the data's own digest is kept to compare with.
    uint8_t signed_data[SHA1_DIGEST_SIZE];  // secret: wiped below
    sig_digest data_only = ctx;
    sig_digest_final(&data_only, signed_data);
    const bool sha1 = ctx.sha1;

    // packet holds the signature, public once made; cleared anyway.
    uint8_t packet[MAX_SIG_PACKET];
    int len = sign_digest(&ctx, userid, mode, packet, handoff);
    if (len < 0) {
        explicit_bzero(signed_data, sizeof signed_data);
        return len;
    }

    in = open_stage_input(infile, SIGN_CANT_OPEN);
    FILE* out = in ? create_stage_output(outfile, "\n\aCan't create signature file '%s'\n", in) : nullptr;
    if (!out) {
        explicit_bzero(signed_data, sizeof signed_data);
        return -1;
    }
    int status = fwrite(packet, 1, static_cast<size_t>(len), out) == static_cast<size_t>(len) ? 0 : -1;
    std::memset(packet, 0, sizeof packet);
    if (status == 0 && !separate) {
        if (!already_packed && write_literal_header(out, mode, literal_name, remaining_length(in), false) < 0)
            status = -1;
        if (status == 0) status = copy_as_signed(in, out, sha1, signed_data);
        if (status == SIGN_INPUT_CHANGED) input_changed_msg(infile);
    }
    explicit_bzero(signed_data, sizeof signed_data);
    stage_close(in);
    if (close_stage_output(out) != 0 && status == 0) status = -1;
    return status == SIGN_INPUT_CHANGED ? status : status < 0 ? -1 : 0;
}

int sign_literal_reader(literal_reader* r, const std::string& infile, const std::string& userid,
                        const std::string& literal_name, digest_handoff& handoff) {
    mpr_set_precision(MAX_UNITS);
    sig_digest ctx;
    sig_digest_init(&ctx, run_flags().use_sha1);
    if (digest_literal_data(r, infile, &ctx) != 0) {
        sig_digest_wipe(&ctx);
        return -1;
    }
    uint8_t packet[MAX_SIG_PACKET];  // public once made; cleared anyway
    int len = sign_digest(&ctx, userid, r->mode, packet, handoff);
    bool ok = len >= 0 && put_signature_ahead(r, packet, size_t(len), literal_name);
    std::memset(packet, 0, sizeof packet);
    if (len == KEY_AMBIGUOUS) return len;
    return ok ? 0 : -1;
}

}  // namespace zuk
