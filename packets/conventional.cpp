// Conventional encryption: the IDEA-CFB file cipher with its check prefix,
// the CKE packet writer, and pass-phrase encryption and decryption of files.
#include "packets/conventional.h"

#include <cstring>
#include <string>

#include "crypto/idea_cfb.h"
#include "crypto/passphrase.h"
#include "crypto/random.h"
#include "format/framing.h"
#include "packets/compress.h"
#include "packets/read_status.h"
#include "packets/stage_files.h"
#include "support/stream_buffer.h"
#include "support/copies.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/run_status.h"
#include "support/secret_buffer.h"
#include "support/settings.h"
#include "support/spool.h"
#include "support/status_stream.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// A check prefix in the clear: eight bytes, then the 7th and 8th again (the
// repeat lets the receiver tell a wrong key).
void form_check_prefix(uint8_t* prefix, const uint8_t* eight) {
    memcpy(prefix, eight, 8);
    prefix[8] = eight[6];
    prefix[9] = eight[7];
}

// Enciphers and writes the check prefix that starts every CKE packet, made
// of the 8 random bytes of the key block. 0, or -1 when the sink refused
// it. The caller resynchronises the cipher afterwards.
int write_check_prefix(idea_cfb_context* ctx, const uint8_t* key_block, const byte_sink& out) {
    uint8_t prefix[CHECK_PREFIX_SIZE];  // secret until enciphered
    form_check_prefix(prefix, key_block + IDEA_KEY_SIZE);
    idea_cfb_encrypt(ctx, prefix, prefix, CHECK_PREFIX_SIZE);
    int rc = sink_put(out, prefix, CHECK_PREFIX_SIZE) == BYTES_OK ? 0 : -1;
    explicit_bzero(prefix, sizeof prefix);
    return rc;
}

// The deflate output goes straight into the cipher, enciphered where it
// lies, so no compressed plaintext is ever written anywhere.
struct CipherSink {
    idea_cfb_context* ctx;
    const byte_sink* out;
};

int cipher_sink(void* p, uint8_t* bytes, size_t n) {
    CipherSink* sink = static_cast<CipherSink*>(p);
    idea_cfb_encrypt(sink->ctx, bytes, bytes, n);
    return sink_put(*sink->out, bytes, n) == BYTES_OK ? 0 : -1;
}

// Everything `in` gives, enciphered piece by piece into the sink. 0 or -1.
int encipher_all(const byte_source& in, CipherSink& sink) {
    SecretBuffer block(COPY_BLOCK);  // plaintext
    long got;
    while ((got = source_get(in, block.data(), block.size())) > 0)
        if (cipher_sink(&sink, block.data(), size_t(got)) != 0) return -1;
    return got < 0 ? -1 : 0;
}

}  // namespace

int encipher_body(const uint8_t* key_block, const byte_source& in, const byte_sink& out, bool compress) {
    // Secret: the context holds the key schedule; wiped below.
    idea_cfb_context ctx;
    idea_cfb_init(&ctx, key_block);
    CipherSink sink{&ctx, &out};
    int rc = write_check_prefix(&ctx, key_block, out);
    idea_cfb_sync(&ctx);
    if (rc == 0 && compress) {
        if (settings().verbose) msg_raw("\nCompressing [%s] ", run_flags().input_name.c_str());
        rc = deflate_to(in, cipher_sink, &sink) == DEFLATE_DONE ? 0 : -1;
        if (rc == 0) {
            if (settings().verbose)
                msg("compressed.  ");
            else if (!settings().quiet)
                msg(".");
        }
    } else if (rc == 0) {
        rc = encipher_all(in, sink);
    }
    idea_cfb_destroy(&ctx);
    return rc;
}

namespace {

// The CKE header for a body of `body` bytes, with the four-byte length
// field a reader expects of it. 0 or -1.
int put_cke_header(const byte_sink& out, long long body) {
    if (body < 0 || body > 0xFFFFFFFFLL) return -1;
    uint8_t header[5];
    int len = put_packet_header(header, CTB_CKE, uint32_t(body), true);
    return sink_put(out, header, size_t(len)) == BYTES_OK ? 0 : -1;
}

// What goes ahead of the packet, if anything. 0 or -1.
int put_ahead(const cipher_output& out) {
    if (!out.ahead) return 0;
    return sink_put(out.sink, out.ahead->bytes.data(), out.ahead->used) == BYTES_OK ? 0 : -1;
}

// The CKE packet with its length filled in by seeking back in the file.
int encrypt_seeking_back(const uint8_t* key_block, const byte_source& in, const cipher_output& out, bool compress) {
    if (put_ahead(out) != 0) return -1;
    long start = ftell(out.file);
    int header_len = write_packet_header(out.file, CTB_CKE, 0, true);
    if (start < 0 || header_len < 0 || encipher_body(key_block, in, out.sink, compress) != 0) return -1;
    long end = ftell(out.file);
    long body = end - start - header_len;
    if (body < 0 || body > 0xFFFFFFFFL || fseek(out.file, start, SEEK_SET) != 0 ||
        write_packet_header(out.file, CTB_CKE, uint32_t(body), true) != header_len ||
        fseek(out.file, end, SEEK_SET) != 0)
        return -1;
    return 0;
}

// The CKE packet held in a spool until its length is known; nothing goes
// out before it is whole.
int encrypt_spooled(const uint8_t* key_block, const byte_source& in, const cipher_output& out, bool compress) {
    spool body;
    if (encipher_body(key_block, in, spool_sink(body), compress) != 0) return run_end_or(body.status, -1);
    if (put_ahead(out) != 0 || put_cke_header(out.sink, body.size) != 0) return -1;
    byte_source held = spool_source(body);
    SecretBuffer block(COPY_BLOCK);
    long got;
    while ((got = source_get(held, block.data(), block.size())) > 0)
        if (sink_put(out.sink, block.data(), size_t(got)) != BYTES_OK) return -1;
    return got < 0 ? -1 : 0;
}

}  // namespace

int make_session_key(uint8_t* key_block, int first, digest_handoff& handoff) {
    // Secret: ctx holds first the digest key, then the session key; wiped at the end.
    idea_cfb_context ctx;
    idea_cfb_init(&ctx, handoff.message_digest);
    explicit_bzero(handoff.message_digest, sizeof handoff.message_digest);
    handoff.digest_ready = false;
    if (randLoadSeed(&ctx) < 0) {
        msg("Preparing random session key...");
        trueRandGather(192);
        randFreshSeed(&ctx);
    }
    for (int i = first; i < KEY_BLOCK_SIZE; i++) key_block[i] = randCryptByte() ^ trueRandNext();

    // The seed file is saved through a context keyed with the new session
    // key and advanced over a prefix formed from the key's first 8 bytes,
    // so the next run's seed cannot be derived without this key.
    idea_cfb_init(&ctx, key_block);
    uint8_t prefix[CHECK_PREFIX_SIZE];  // secret: key bytes; wiped at once
    form_check_prefix(prefix, key_block);
    idea_cfb_encrypt(&ctx, prefix, prefix, CHECK_PREFIX_SIZE);
    explicit_bzero(prefix, sizeof prefix);
    idea_cfb_sync(&ctx);
    randSaveSeed(&ctx);
    idea_cfb_destroy(&ctx);
    return IDEA_KEY_SIZE;
}

int compress_and_encrypt(const uint8_t* key_block, const byte_source& in, const cipher_output& out, bool compress,
                         long long plain_length) {
    if (!compress && plain_length >= 0) {
        if (put_ahead(out) != 0 || put_cke_header(out.sink, CHECK_PREFIX_SIZE + plain_length) != 0) return -1;
        return encipher_body(key_block, in, out.sink, false);
    }
    if (out.file) return encrypt_seeking_back(key_block, in, out, compress);
    return encrypt_spooled(key_block, in, out, compress);
}

int idea_encryptfile(const byte_source& in, const cipher_output& out, bool compress, long long plain_length,
                     digest_handoff& handoff, const stage_names& names) {
    if (settings().verbose)
        msg_raw("idea_encryptfile: infile = '%s', outfile = '%s'\n", names.source.c_str(), names.sink.c_str());
    // Secret: the key block (IDEA key and prefix bytes), wiped before return.
    uint8_t key_block[KEY_BLOCK_SIZE] = {};
    bool have_key = false;
    if (pass_entry* given = given_pass_list()) {
        // Each conventional encryption consumes one given pass phrase.
        memcpy(key_block, given->key, IDEA_KEY_SIZE);
        pass_remove(given);
        have_key = true;
    } else {
        if (!settings().quiet) msg("\nYou need a pass phrase to encrypt the file. ");
        if (settings().BATCHMODE)
            report_no_pass_phrase_given(FOR_CONVENTIONAL);
        else
            have_key = get_pass_phrase_key(key_block, 2) == PASS_GIVEN;
    }
    int rc = -1;
    if (have_key) {
        make_session_key(key_block, IDEA_KEY_SIZE, handoff);
        if (!settings().quiet) say_just_a_moment();
        rc = compress_and_encrypt(key_block, in, out, compress, plain_length);
    }
    explicit_bzero(key_block, sizeof key_block);
    return rc;
}

namespace {

// Deciphers the CKE packet at in's position into out under the given pass
// phrases in turn (the one that fits is consumed), then under typed ones: a
// second typed try follows a first wrong one. Each try is judged by the
// check prefix, read once, so the packet is read once whatever the tries.
// A pass phrase that did not fit is on the status stream once the tries
// fail. 0, or the last status of the deciphering (-1 when no packet or no
// pass phrase).
int decipher_with_pass_phrase(FILE* in, const byte_sink& out, cke_inflate& inner) {
    int ctb = getc(in);
    if (!is_ctb_of_type(ctb, CTB_CKE)) {
        msg_raw("\a\nBad or missing CTB_CKE byte.\n");
        return -1;
    }
    // A missing or truncated length field: the packet runs to the end.
    long length = read_packet_length(uint8_t(ctb), in);
    if (length < 0) length = -1;
    uint8_t prefix[CHECK_PREFIX_SIZE];  // ciphertext: not secret
    const int prefix_status = read_check_prefix(in, length, prefix);
    // Secret: the key block under trial; wiped after the loop.
    uint8_t key_block[KEY_BLOCK_SIZE] = {};
    pass_entry* next = given_pass_list();
    const bool none_given = !next;
    int typed_failures = 0;
    bool none_fitted = false;
    int rc;
    for (;;) {
        pass_entry* used = nullptr;
        if (next) {
            memcpy(key_block, next->key, IDEA_KEY_SIZE);
            used = next;
            next = next->next;
        } else {
            msg("\nYou need a pass phrase to decrypt this file. ");
            if (settings().BATCHMODE && none_given) report_no_pass_phrase_given(FOR_CONVENTIONAL);
            if (settings().BATCHMODE || get_pass_phrase_key(key_block, 1) != PASS_GIVEN) {
                rc = -1;
                break;
            }
        }
        if (!settings().quiet) say_just_a_moment();
        rc = prefix_status;
        if (rc == 0 && !check_prefix_fits(key_block, prefix)) rc = CFB_BAD_CHECK_BYTES;
        if (rc == 0) rc = cfb_decipher_rest(key_block, prefix, in, length, out, inner);
        if (rc == 0) {
            if (used) pass_remove(used);
            break;
        }
        // The output could not take the plaintext: no other pass phrase
        // helps, and the output's finish tells why.
        if (rc == CFB_WRITE_FAILED) break;
        none_fitted = none_fitted || rc == CFB_BAD_CHECK_BYTES;
        if (!used) {
            typed_failures++;
            bad_pass_phrase_msg();
        }
        if (rc != CFB_BAD_CHECK_BYTES || typed_failures > 1) break;
    }
    explicit_bzero(key_block, sizeof key_block);
    if (rc != 0 && none_fitted) status_line("BAD_PASSPHRASE");
    return rc;
}

}  // namespace

int idea_decryptfile(FILE* in, const std::string& infile, const byte_sink& out, const std::string& outfile) {
    if (settings().verbose)
        msg_raw("idea_decryptfile: infile = %s, outfile = %s\n", infile.c_str(), outfile.c_str());
    status_line("CONVENTIONAL_ENCRYPTION");
    cke_inflate inner;
    int rc = decipher_with_pass_phrase(in, out, inner);
    if (rc == 0 && !settings().quiet) msg(".");
    if (sink_finish(out) != BYTES_OK && rc == 0) rc = -1;
    if (rc == 0) {
        if (!settings().quiet) msg("Pass phrase appears good. ");
        // The inflation done on the way is told as its own stage would tell it.
        rc = report_cke_inflate(inner) < 0 ? DECRYPT_INFLATE_FAILED : 1;
    }
    status_decryption_end(rc > 0);
    return rc;
}

}  // namespace zuk
