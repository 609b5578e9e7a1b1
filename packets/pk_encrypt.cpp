// Public-key encryption: one session-key packet per recipient (the random
// IDEA key sealed with the recipient's RSA key), then one conventionally
// encrypted packet made with that key.
#include "packets/pk_encrypt.h"

#include <cstring>

#include "crypto/md5.h"
#include "crypto/mp.h"
#include "crypto/mpi.h"
#include "crypto/rsaglue2.h"
#include "crypto/rsa_usable.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "packets/conventional.h"
#include "packets/pk_messages.h"
#include "packets/send_status.h"
#include "packets/session_record.h"
#include "support/run_status.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/byte_stream.h"
#include "support/secret_buffer.h"
#include "support/settings.h"

namespace zuk {

namespace {

// Said after the reason a recipient gets no session-key packet.
void skipping_msg(const std::string& userid) { msg("Skipping userid %s\n", userid.c_str()); }

}  // namespace

int default_userid(std::string& userid) {
    std::string secring = settings().SECRING;
    uint8_t uid[256] = {};
    mp_register n{}, e{};
    if (find_key(FIND_SECRET_PROMPT, secring, nullptr, nullptr, nullptr, nullptr, uid, n, e) != 0)
        return -1;
    // Assigned only after find_key succeeds: encrypt_stream passes settings().MYNAME itself here,
    // and it has to stay empty when no key is found.
    userid = userid_text(uid);
    return 0;
}

int encrypt_to_recipient(FILE* out, const std::string& userid, const uint8_t* record,
                         const std::string& keyring, int record_length,
                         std::vector<uint8_t>& written_ids, int written) {
    std::string ring = keyring;
    uint8_t uid[256] = {};
    set_userid(uid, userid);
    rsa_public_key key;
    const mp_unit* n = key.n;
    mp_register sealed{};
    long key_pos = 0;
    int key_len = 0;
    int flags = FIND_CHECK_REVOKED | FIND_UNIQUE | (settings().quiet ? 0 : FIND_SHOW);
    int status = find_key(flags, ring, &key_pos, &key_len, nullptr, nullptr, uid, key.n, key.e);
    if (status == KEY_AMBIGUOUS) return status;
    if (status == KEY_REVOKED || status == KEY_DISABLED) return written;  // refused, and said why
    if (status != 0) {
        msg("\n\aCannot find the public key matching userid '%s'\n"
            "This user will not be able to decrypt this message.\n",
            userid.c_str());
        return written;
    }

    uint8_t keyid[KEYFRAGSIZE];
    key_id_of(n, keyid);
    for (int i = 0; i < written; i++)
        if (std::memcmp(written_ids.data() + i * KEYFRAGSIZE, keyid, KEYFRAGSIZE) == 0)
            return written;
    written_ids.resize(static_cast<size_t>(written + 1) * KEYFRAGSIZE);
    std::memcpy(written_ids.data() + written * KEYFRAGSIZE, keyid, KEYFRAGSIZE);

    // A key whose numbers make no RSA key (with e = 1 the sealed block would
    // be the session key itself) gets no session-key packet.
    int flaw = rsa_key_flaw(key.n, key.e);
    if (rsa_flaw_is_unsound(flaw)) {
        unusable_key_msg(keyid, userid_text(uid), flaw);
        status_key_refused(keyid, flaw, userid_text(uid));
        skipping_msg(userid);
        return written;
    }
    if (int warned = warn_key_use(ring, key_pos, userid_text(uid), false); warned < 0) {
        if (ends_run(warned)) return warned;
        skipping_msg(userid);
        return written;
    }
    if ((mpr_bits_used(n) + 7) / 8 < RSA_MIN_MODULUS_BYTES) {
        msg_raw("%s", KEY_TOO_SHORT_MSG);
        msg_raw("Skipping userid %s\n", userid.c_str());
        return written;
    }
    status = rsa_seal_session_key(sealed, record, record_length, key);
    if (status < 0) {
        report_rsa_failure(status, "encrypting");
        skipping_msg(userid);
        mpr_wipe(sealed);
        return written;
    }

    uint8_t ext[2 + MAX_RSA_MODULUS_LEN + 8];
    int k = register_to_mpi(ext, sealed);
    write_packet_header(out, CTB_SESSION_KEY, static_cast<uint32_t>(12 + k), false);
    putc(settings().version_byte, out);
    fwrite(keyid, 1, KEYFRAGSIZE, out);
    putc(1, out);
    fwrite(ext, 1, static_cast<size_t>(2 + k), out);
    std::memset(ext, 0, sizeof ext);
    mpr_wipe(sealed);
    return written + 1;
}

namespace {

// The first bytes of the plaintext, read ahead for the digest that keys the
// seed file, then given again ahead of the rest.
constexpr size_t DIGESTED_HEAD = 4096;
struct read_ahead {
    SecretBuffer head{DIGESTED_HEAD};  // plaintext
    memory_source given;
    byte_source rest;
};

long read_ahead_get(void* ctx, uint8_t* p, size_t n) {
    read_ahead& a = *static_cast<read_ahead*>(ctx);
    if (a.given.left > 0) return source_get(from_memory(a.given), p, n);
    return source_get(a.rest, p, n);
}

// The session-key packets of the recipients into out: the count written,
// or KEY_AMBIGUOUS.
int seal_for_recipients(const std::vector<std::string>& recipients, const uint8_t* record, FILE* out) {
    std::vector<uint8_t> written_ids;
    written_ids.reserve((recipients.size() + 1) * KEYFRAGSIZE);
    int written = 0;
    for (const std::string& r : recipients) {
        if (r.empty() || written < 0) break;
        written = encrypt_to_recipient(out, r, record, settings().PUBRING, int(SESSION_RECORD_LEN), written_ids,
                                       written);
    }
    if (written > 0 && settings().ENCRYPTTOSELF) {
        if (settings().MYNAME.empty()) default_userid(settings().MYNAME);
        if (!settings().MYNAME.empty())
            written = encrypt_to_recipient(out, settings().MYNAME, record, settings().PUBRING,
                                           int(SESSION_RECORD_LEN), written_ids, written);
    }
    return written;
}

}  // namespace

int encryptfile(const std::vector<std::string>& recipients, const byte_source& in, const cipher_output& out,
                bool compress, long long plain_length, digest_handoff& handoff, const stage_names& names) {
    if (recipients.empty() || recipients[0].empty()) return -1;
    if (settings().verbose)
        msg_raw("encryptfile: infile = %s, outfile = %s\n", names.source.c_str(), names.sink.c_str());

    // The digest of the start of the plaintext keys the seed file for the
    // session key (make_session_key wipes it).
    read_ahead ahead;
    ahead.rest = in;
    byte_source plain = in;
    if (!handoff.digest_ready) {
        long got = source_read(in, ahead.head.data(), DIGESTED_HEAD);
        if (got < 0) return -1;
        md5_buffer(ahead.head.data(), size_t(got), handoff.message_digest);
        handoff.digest_ready = true;
        ahead.given = {ahead.head.data(), size_t(got)};
        plain = {read_ahead_get, &ahead};
    }

    // key_block holds the session key and record the sealed plaintext: both
    // wiped before returning.
    uint8_t key_block[KEY_BLOCK_SIZE];
    make_session_key(key_block, 0, handoff);
    uint8_t record[SESSION_RECORD_LEN];
    record[0] = 1;
    unsigned sum = 0;
    for (int i = 0; i < IDEA_KEY_SIZE; i++) {
        record[1 + i] = key_block[i];
        sum += key_block[i];
    }
    record[17] = static_cast<uint8_t>((sum >> 8) & 0xFF);
    record[18] = static_cast<uint8_t>(sum & 0xFF);

    // The session-key packets are formed in memory, then go ahead of the
    // encrypted packet.
    memory_sink sealed;
    sink_stream_state sealed_state{to_memory(sealed)};
    FILE* packets = open_sink_stream(sealed_state);
    int written = packets ? seal_for_recipients(recipients, record, packets) : -1;
    if (packets && fclose(packets) != 0 && written > 0) written = -1;
    int status = written < 0 ? written : written == 0 ? -1 : 0;
    if (status == 0) {
        cipher_output behind_keys = out;
        behind_keys.ahead = &sealed;
        int encrypted = compress_and_encrypt(key_block, plain, behind_keys, compress, plain_length);
        if (encrypted != 0) status = run_end_or(encrypted, -1);
    }
    explicit_bzero(record, sizeof record);
    explicit_bzero(key_block, sizeof key_block);
    return status;
}

}  // namespace zuk
