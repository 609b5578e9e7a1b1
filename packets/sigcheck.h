// Checking signatures: document signatures read by the receiving loop, and
// key certifications / key compromise certificates stored in keyrings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "crypto/mp.h"
#include "crypto/rsaglue2.h"
#include "keyring/key_index.h"
#include "keyring/key_packets.h"
#include "packets/pk_encrypt.h"
#include "support/buffered_file.h"

namespace zuk {

struct literal_strip;

// Statuses of check_key_signature. The RSA layer's statuses of
// rsa_open_signature are returned as they are, so the ones a caller tells
// apart are named here by the RSA layer's value; any other is unexpected.
constexpr int SIGCHK_GOOD = 0;
constexpr int SIGCHK_NO_KEY = -2;           // signer's key not in the keyring
constexpr int SIGCHK_KEY_TOO_LARGE = RSA_KEY_TOO_LARGE;      // signer's key too long to check with
constexpr int SIGCHK_OBSOLETE_FORMAT = RSA_MALFORMED_BLOCK;  // the signed block does not parse
constexpr int SIGCHK_BAD_PK_ALGORITHM = -6; // public-key algorithm other than RSA
// Not MD5 (or a digest prefix of another algorithm).
constexpr int SIGCHK_BAD_DIGEST_ALGORITHM = RSA_UNKNOWN_DIGEST_INFO;
constexpr int SIGCHK_UNSUPPORTED = -8;      // version, hashed count or class not supported
// Digest not 16 bytes, a block shorter than its digest prefix, or check
// bytes that differ.
constexpr int SIGCHK_BAD_CHECK_BYTES = RSA_SHORT_DIGEST_INFO;
constexpr int SIGCHK_UNUSABLE_KEY = RSA_UNUSABLE_KEY;  // a signer's key found fault with
constexpr int SIGCHK_MALFORMED = -10;       // bad type byte, length or number field
constexpr int SIGCHK_BAD_SIGNATURE = -20;   // digest does not match

// Checks one key certification (classes 0x10..0x13: key packet, then the user
// ID text) or key compromise certificate (0x20: key packet alone).
// key_file/key_offset/key_length locate the key packet exactly as stored
// (type byte, length field, body); userid is the certified user ID's text
// (no length byte; ignored for class 0x20); sig_file/sig_offset locate the
// signature packet; the signer is looked up in `keyring`, through index
// when one is given (the command's, shared by all its checks).
// Returns 0 when good (signer_userid, timestamp and sig_class are set), else a
// status above. sig_class is set as soon as the class has been read;
// signer_userid is set once the signer's key is found; timestamp only on 0.
// The file positions of key_file and sig_file are left undefined.
int check_key_signature(BufferedFile& key_file, long key_offset, int key_length,
                        const std::string& userid, BufferedFile& sig_file, long sig_offset,
                        const std::string& keyring, std::string& signer_userid,
                        uint32_t& timestamp, uint8_t& sig_class, key_index* index = nullptr);

// One key signature taken apart for its check: the signer's key (shared
// with the other checks of its signatures, never written), the signature's
// number and check bytes, and the MD5 state over what it signs up to the
// end (all public). finish_key_signature needs nothing else, so the checks
// of many signatures can be finished on several threads.
struct key_signature_check {
    std::shared_ptr<const read_signer> signer;
    mp_register signature{};
    uint8_t check[2] = {};
    md5_context digest{};
    uint32_t timestamp = 0;
    int units = 0;  // the precision the numbers were read at, which the check works at
};

// The MD5 state over the key_length bytes of the key packet at key_offset
// in f, as stored (fewer where the file ends) -> false when f cannot be
// positioned there.
bool key_packet_digest(BufferedFile& f, long key_offset, int key_length, md5_context& digest);

// The first half of check_key_signature: reads the signature packet and
// finds its signer as that does (with its messages), and takes the digest
// on from key_digest, the MD5 state over the certified key packet as
// stored -> SIGCHK_GOOD with `check` ready, or a failing status. Leaves
// sig_file's position undefined.
int prepare_key_signature(const md5_context& key_digest, const std::string& userid, BufferedFile& sig_file,
                          long sig_offset, const std::string& keyring, std::string& signer_userid,
                          uint8_t& sig_class, key_index* index, key_signature_check& check);

// The second half: the RSA public operation and the digest's comparison ->
// SIGCHK_GOOD (the signature's time is check.timestamp) or a failing
// status. Prints nothing and touches nothing but its own stack, so any
// thread may run it.
int finish_key_signature(const key_signature_check& check);

// What one signature check found of the signature and its signer.
struct checked_signature {
    uint8_t keyid[KEYFRAGSIZE] = {};  // the signer's, as the signature names it
    bool signer_found = false;        // the signer's key is in the keyring (fingerprint set)
    uint8_t fingerprint[16] = {};
    bool good = false;                // the signature matched its data
    key_standing signer;              // set once the signature could be checked
};

// What check_signaturefile found, for the reader's verdict on the block.
// A signature that could not be checked (no key, an unreadable digest) is
// neither good nor bad.
struct signature_report {
    bool good = false;      // the signature matched its data
    bool bad = false;       // it did not: the data or the signature was changed
    bool separate = false;  // a detached signature: its text is another file and
                            // there is no output to store
    std::vector<checked_signature> checks;  // each signature whose signer was looked for
};

// What the receiving loop tells the signature checks of a run, and hears
// back. Owned by the loop.
struct sigcheck_state {
    // 0 normally; 1 while the first reading of a clear-signed message whose
    // armor named a character set is under way: a bad signature then turns
    // it into 2 without a report, asking for a second reading.
    int charset_retry = 0;
    // The second file argument of the command line, where a detached
    // signature looks first for the text it signs (empty: none), and what
    // messages call it (empty: its own name; "-" for a working copy of
    // standard input).
    std::string signed_text_file;
    std::string signed_text_shown;
};

// Checks the signature at in's position (infile: what messages call it)
// and writes the data that follows it on through ls, set up by the caller:
// a literal packet through the stripper to ls.out, other packets unchanged
// to ls.other (nothing for a detached signature); the one written to is
// finished, and outfile (the output's name) names it in the trace. With
// `detached`, the signature packet is also written to `outfile` with its
// extension replaced by ".sig". A signature with no data after it covers a
// text apart, looked for beside infile. literal_name (may be null) receives the literal packet's file
// name ("" when there is none); report (may be null) receives the result of
// the check; state (may be null: no retry, no text file argument) is the
// receiving loop's. Returns 0 when plain data or none was written, 1 when
// further packets were, -1 on failure (a failed check is not a failure),
// TEMP_CANNOT_CREATE when the canonical copy of a text finds no working file.
int check_signaturefile(FILE* in, const std::string& infile, literal_strip& ls, const std::string& outfile,
                        bool detached, std::string* literal_name, signature_report* report = nullptr,
                        sigcheck_state* state = nullptr);

// The same for a signature that a literal stripper took ahead of its packet
// (ls.signature_taken, the stripper ended), against the digest made as the
// data passed; infile and outfile are what the messages and the trace call
// the stripper's source and sink. 0, or -1 after a message: the signature's
// number is unreadable or the data ended short of its length;
// TEMP_CANNOT_CREATE as above.
int check_signaturefile(literal_strip& ls, const std::string& infile, const std::string& outfile,
                        signature_report* report, sigcheck_state* state);

}  // namespace zuk
