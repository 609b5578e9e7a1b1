// Conventional encryption: the CKE packet (type 9) enciphered with IDEA in
// 64-bit CFB mode under a key block, with a 10-byte check prefix, and the
// two pass-phrase file operations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "packets/stage_names.h"
#include "support/byte_stream.h"

namespace zuk {

// Key block: bytes 0-15 the IDEA key, bytes 16-23 the random bytes of the
// check prefix. Owned by the caller, who wipes it after use.
constexpr int KEY_BLOCK_SIZE = 24;
constexpr int IDEA_KEY_SIZE = 16;
constexpr int CHECK_PREFIX_SIZE = 10;

// What signing hands the encryption stages of the same run: signing leaves
// the digest of the signed data in message_digest and sets digest_ready;
// the public-key stage fills it, when digest_ready is still off, from the
// plaintext; make_session_key keys the seed file with its first 16 bytes and
// then wipes it. Owned by the run that passes it along; it holds a secret
// while digest_ready is set.
constexpr int MESSAGE_DIGEST_SIZE = 20;
struct digest_handoff {
    uint8_t message_digest[MESSAGE_DIGEST_SIZE] = {};
    bool digest_ready = false;
};

// Statuses of cfb_decipher besides 0.
constexpr int CFB_BAD_CHECK_BYTES = -2;  // the check bytes were unequal
constexpr int CFB_INPUT_ENDED = -3;      // the input ended early

// The body of a CKE packet: the check prefix made from the key block, then
// what `in` gives (deflated first with compress), enciphered into out. 0,
// or -1 when the source or the sink failed. The context is wiped.
int encipher_body(const uint8_t* key_block, const byte_source& in, const byte_sink& out, bool compress);

// Status of a deciphering stage whose CKE packet deciphered well but whose
// compressed packet inside could not be inflated (the decompression messages
// are printed): the receiving loop treats it as a failed inflation stage.
constexpr int DECRYPT_INFLATE_FAILED = -4;

// What cfb_decipher found inside the CKE packet.
struct cke_inflate {
    bool inflated = false;  // the data began with a compressed packet and was inflated on the way
    int status = 0;         // the inflater's status (inflate_packet_from), for report_cke_inflate
};

// Deciphers `length` bytes of a CKE body (-1: to the end of the input) from
// in into out with the key block. Data that begins with a compressed packet (bit 7 set, type 8) is inflated as it
// is deciphered, so out receives the inflated packets and no compressed
// plaintext is written anywhere; inner tells whether that happened and how
// the inflation ended. Returns 0 (the packet deciphered whole, whatever the
// inflater found), CFB_BAD_CHECK_BYTES, CFB_INPUT_ENDED, or
// CFB_WRITE_FAILED when the output refused a write (the output's error
// indicator tells check_write_error why). Nothing is printed; the working
// buffers and context are wiped.
constexpr int CFB_WRITE_FAILED = -6;  // apart from the stage statuses above
int cfb_decipher(const uint8_t* key_block, FILE* in, const byte_sink& out, long length, cke_inflate& inner);

// The same in its steps, for a stage that tries several keys on one
// reading: the check prefix at in's position read into prefix (0, or
// CFB_INPUT_ENDED when the packet of `length` bytes, -1 for to the end,
// is shorter); whether it fits a key block (in constant time; the verdict
// is public); then the rest of the packet deciphered into out as above.
int read_check_prefix(FILE* in, long length, uint8_t* prefix);
bool check_prefix_fits(const uint8_t* key_block, const uint8_t* prefix);
int cfb_decipher_rest(const uint8_t* key_block, const uint8_t* prefix, FILE* in, long length, const byte_sink& out,
                      cke_inflate& inner);

// After a successful cfb_decipher and the deciphering stage's own
// messages: prints what the inflation stage would have printed (verbose
// "Decompressing plaintext...", then "." or "done.  ", or its error
// messages). Returns 0, or DECRYPT_INFLATE_FAILED; 0 at once when nothing
// was inflated.
int report_cke_inflate(const cke_inflate& inner);

// Fills key_block[first..23] with random bytes, keying the seed file with
// the handed-off message digest (then wiped, digest_ready off) and saving
// the seed through the new key. Returns 16.
int make_session_key(uint8_t* key_block, int first, digest_handoff& handoff);

// Where an encryption stage writes: its sink, and the file that sink
// writes into when that file can seek back (null otherwise: standard
// output, armor), so that the encrypted packet's length can be filled in
// once it is known.
struct cipher_output {
    byte_sink sink;
    FILE* file = nullptr;
    // Bytes that go out just ahead of the encrypted packet (the session-key
    // packets), or null. Where the packet is held in a spool, they wait for
    // it, so that a spool that cannot be made leaves the sink untouched.
    const memory_sink* ahead = nullptr;
};

// Writes the CKE packet (header, check prefix, data) of everything `in`
// gives; with compress, the data is a compressed packet, deflated straight
// into the cipher. plain_length is the count of bytes `in` gives, or -1
// when it is not known beforehand. The packet's four-byte length field
// goes ahead of its data: from plain_length when the data is not
// compressed, else filled in by seeking back in out.file, else (no file)
// found by holding the packet in a spool until it is whole. 0, -1 (a
// source or sink that failed says why through its owner), or
// TEMP_CANNOT_CREATE when the spool found no place for its working file.
int compress_and_encrypt(const uint8_t* key_block, const byte_source& in, const cipher_output& out, bool compress,
                         long long plain_length);

// The conventional encryption stage: everything `in` gives (plain_length
// bytes, or -1), under a pass phrase, as one CKE packet into out. 0, -1 or
// TEMP_CANNOT_CREATE (see compress_and_encrypt).
int idea_encryptfile(const byte_source& in, const cipher_output& out, bool compress, long long plain_length,
                     digest_handoff& handoff, const stage_names& names);

// Deciphers the CKE packet at in's position (infile: what messages call
// it) into out, trying the given pass phrases in order, then two typed
// ones, on one reading of the packet; out is finished (outfile names it in
// the trace). A compressed packet inside is inflated on the way (see
// cfb_decipher), so out receives what the inflation stage would have
// written. Returns 1 on success; -1 file or format failure; -2
// no pass phrase fitted; -3 input ended early or a write failed;
// DECRYPT_INFLATE_FAILED. On a failure, what out took is the caller's to
// discard.
int idea_decryptfile(FILE* in, const std::string& infile, const byte_sink& out, const std::string& outfile);

}  // namespace zuk
