// The signing stage: a digest over the data on its way, the signature
// packet made of it ahead of the literal packet (or of the file itself when
// it is already a packet file), or standing alone for a separate signature.
#include <cerrno>
#include <cstring>

#include "crypto/mp.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "packets/literal.h"
#include "packets/send_status.h"
#include "packets/signature.h"
#include "packets/stage_files.h"
#include "support/byte_stream.h"
#include "support/copies.h"
#include "support/secret_buffer.h"
#include "support/stream_buffer.h"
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

int digest_put(void* ctx, const uint8_t* p, size_t n) {
    sig_digest_update(static_cast<sig_digest*>(ctx), p, n);
    return BYTES_OK;
}

// Adds the data a separate signature covers to ctx: the file, or for text
// its canonical form (as clear-signed text has it while clearsig_active).
// 0, or -1 after a message.
int digest_separately(const sign_request& q, sig_digest* ctx) {
    FILE* in = q.mode == 't' ? stage_stream(open_local_text(q.infile)) : open_stage_input(q.infile, SIGN_CANT_OPEN);
    if (!in) {
        if (q.mode == 't') msg(SIGN_CANT_OPEN, q.infile.c_str());
        return -1;
    }
    bool failed;
    if (q.mode == 't') {
        sink_stream_state into{{digest_put, nullptr, ctx}};
        FILE* digest = open_sink_stream(into);
        // Unbuffered: no stdio buffer is left holding the text when freed.
        if (digest) setvbuf(digest, nullptr, _IONBF, 0);
        failed = !digest || copy_to_canonical(in, digest, COPY_ALL, COPY_TO_EXTERNAL) < 0;
        if (digest && fclose(digest) != 0) failed = true;
    } else {
        sig_digest_file_part(ctx, in, -1);
        failed = false;
    }
    if (ferror(in)) {
        input_read_failed_msg(q.infile, errno ? errno : EIO);
        failed = true;
    }
    stage_close(in);
    return failed ? -1 : 0;
}

// Adds the data to ctx as r reads it (opened on q.infile), which keeps the
// digest to check its second reading against. 0, or -1 after a message.
int digest_ahead(const sign_request& q, literal_source* r, sig_digest* ctx) {
    return open_literal_source(r, q.infile, q.mode, q.literal_name, q.already_packed, SIGN_CANT_OPEN, ctx);
}

}  // namespace

int signfile(const sign_request& q, literal_source* r, digest_handoff& handoff, const stage_names& names) {
    mpr_set_precision(MAX_UNITS);
    if (settings().verbose)
        msg_raw("signfile: infile = '%s', outfile = '%s', mode = '%c', literalfile = '%s'\n", names.source.c_str(),
                names.sink.c_str(), q.mode, q.literal_name.c_str());
    sig_digest ctx;
    sig_digest_init(&ctx, run_flags().use_sha1);
    // Data that a literal packet cannot frame is refused before any pass
    // phrase is asked for (open_literal_source).
    if ((q.separate ? digest_separately(q, &ctx) : digest_ahead(q, r, &ctx)) != 0) {
        sig_digest_wipe(&ctx);
        return -1;
    }
    uint8_t packet[MAX_SIG_PACKET];  // public once made; cleared anyway
    int len = sign_digest(&ctx, q.userid, q.mode, packet, handoff);
    if (len >= 0) status_signature_made(packet, size_t(len));
    bool ok = len >= 0 && (q.separate ? take_signature_alone(r, packet, size_t(len))
                                      : put_signature_ahead(r, packet, size_t(len), q.literal_name));
    std::memset(packet, 0, sizeof packet);
    if (len == KEY_AMBIGUOUS) return len;
    return ok ? 0 : -1;
}

}  // namespace zuk
