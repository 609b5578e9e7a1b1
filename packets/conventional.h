// Conventional encryption: the CKE packet (type 9) enciphered with IDEA in
// 64-bit CFB mode under a key block, with a 10-byte check prefix, and the
// two pass-phrase file operations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zuk {

// Key block: bytes 0-15 the IDEA key, bytes 16-23 the random bytes of the
// check prefix. Owned by the caller, who wipes it after use.
constexpr int KEY_BLOCK_SIZE = 24;
constexpr int IDEA_KEY_SIZE = 16;
constexpr int CHECK_PREFIX_SIZE = 10;

// The 20-byte digest that signing (or the public-key stage, when
// digest_ready is still off) leaves for make_session_key, which keys the
// seed file with its first 16 bytes and then wipes it.
uint8_t* message_digest();
bool& digest_ready();

// Enciphers (decrypt false) or deciphers `length` bytes from in to out with
// the key block; -1 as length means to the end of the input. Returns 0; -2
// when deciphering finds the check bytes unequal; -3 when the input ends
// early or a write is short. The working buffer and context are wiped.
int cfb_file_cipher(const uint8_t* key_block, bool decrypt, FILE* in, FILE* out, long length);

// Fills key_block[first..23] with random bytes, keying the seed file with
// the message digest (then wiped) and saving the seed through the new key.
// Returns 16.
int make_session_key(uint8_t* key_block, int first);

// Writes the CKE packet (header, check prefix, data) of in's content from
// its start; with compress, the data is a compressed packet, deflated
// straight into the cipher. Returns 0, or -1.
int compress_and_encrypt(const uint8_t* key_block, FILE* in, FILE* out, bool compress);

// Pass-phrase encryption of a packet file into one CKE packet. Returns 0 or
// -1 (the partial output is left to the caller).
int idea_encryptfile(const std::string& infile, const std::string& outfile, bool compress);

// Deciphers the CKE packet at the start of the input, trying the given pass
// phrases in order, then two typed ones. Returns 1 on success; -1 file or
// format failure; -2 no pass phrase fitted; -3 input ended early or a write
// failed. On any failure the output file is removed.
int idea_decryptfile(const std::string& infile, const std::string& outfile);

}  // namespace zuk
