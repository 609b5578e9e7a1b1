// Key IDs, their printed form, key fingerprints and the fingerprint line.
#include <cstring>

#include "crypto/md5.h"
#include "crypto/mpi.h"
#include "keyring/key_packets.h"
#include "support/messages.h"
#include "support/shown_text.h"

namespace zuk {

namespace {
char keyid_text_buffer[KEY_ID_TEXT_SIZE];  // the printed key ID; the next call overwrites it
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
}

// Byte i of n counted from the least significant end. Units above the
// working precision are not part of the number.
static uint8_t low_byte_of(const mp_unit* n, int i) {
    // Units hold 32 bits: byte 5 is in unit 1, shifted down by 8.
    int unit = i / 4;
    if (unit >= unit_precision()) return 0;
    return uint8_t(n[unit] >> (8 * (i % 4)));
}

// The key ID is the low 64 bits of n, most significant byte first, so the lowest byte of n lands
// in keyid[7]. The working precision must cover n, since units above it read as zero.
void key_id_of(const mp_unit* n, uint8_t keyid[KEYFRAGSIZE]) {
    for (int i = 0; i < KEYFRAGSIZE; ++i) keyid[KEYFRAGSIZE - 1 - i] = low_byte_of(n, i);
}

void key_id_text_to(const uint8_t keyid[KEYFRAGSIZE], char out[KEY_ID_TEXT_SIZE]) {
    // Only the last four of the eight bytes are printed, so different keys can show the same 8
    // digits.
    for (int i = 0; i < 4; ++i) {
        uint8_t b = keyid[KEYFRAGSIZE - 4 + i];
        out[2 * i] = HEX_DIGITS[b >> 4];
        out[2 * i + 1] = HEX_DIGITS[b & 15];
    }
    out[8] = '\0';
}

// Two results used in one message would both show the later key ID; key_id_text_to with separate
// buffers avoids that.
const char* key_id_text(const uint8_t keyid[KEYFRAGSIZE]) {
    key_id_text_to(keyid, keyid_text_buffer);
    return keyid_text_buffer;
}

// Gives all 16 digits in a string of its own, untouched by later calls.
std::string key_id_full_text(const uint8_t keyid[KEYFRAGSIZE]) {
    std::string text;
    for (int i = 0; i < KEYFRAGSIZE; ++i) {
        text += HEX_DIGITS[keyid[i] >> 4];
        text += HEX_DIGITS[keyid[i] & 15];
    }
    return text;
}

const char* key_id_text_of(const mp_unit* n) {
    uint8_t keyid[KEYFRAGSIZE];
    key_id_of(n, keyid);
    return key_id_text(keyid);
}

void print_key_id(FILE* stream, const uint8_t keyid[KEYFRAGSIZE]) {
    fputs(key_id_text(keyid), stream);
}

void write_key_id(const mp_unit* n, FILE* f) {
    uint8_t keyid[KEYFRAGSIZE];
    key_id_of(n, keyid);
    fwrite(keyid, 1, KEYFRAGSIZE, f);
}

bool key_id_matches(const uint8_t* expected, const mp_unit* n) {
    // A null expected ID accepts every key, which lets a caller use the same test when it has no
    // key ID to look for.
    if (!expected) return true;
    uint8_t keyid[KEYFRAGSIZE];
    key_id_of(n, keyid);
    return memcmp(expected, keyid, KEYFRAGSIZE) == 0;
}

void key_fingerprint(const mp_unit* n, const mp_unit* e, uint8_t fingerprint[16]) {
    // Room for the two-byte bit count and a number of the largest size; n is digested before e
    // reuses the buffer.
    uint8_t buf[2 + MAX_UNITS * 4];
    md5_context ctx;
    md5_init(&ctx);
    int len = register_to_mpi(buf, n);
    // Starting at buf + 2 leaves the bit count out: the digest covers just the bytes of n, then
    // those of e.
    md5_update(&ctx, buf + 2, size_t(len));
    len = register_to_mpi(buf, e);
    md5_update(&ctx, buf + 2, size_t(len));
    md5_final(fingerprint, &ctx);
}

void print_fingerprint(FILE* out, const uint8_t fingerprint[16], bool aligned) {
    const char* label = translate("Key fingerprint =");
    // Right-aligns the label in 29 columns: the 17 characters of the English text get 12 spaces in
    // front, and a longer translation is printed whole.
    if (aligned)
        fprintf(out, "%*s", 29, label);
    else
        fputs(label, out);
    for (int i = 0; i < 8; ++i) fprintf(out, " %02X", fingerprint[i]);
    // The extra space splits the 16 bytes into two groups of eight.
    fputc(' ', out);
    for (int i = 8; i < 16; ++i) fprintf(out, " %02X", fingerprint[i]);
    fputc('\n', out);
}

void show_key_fingerprint(FILE* out, const mp_unit* n, const mp_unit* e) {
    uint8_t fingerprint[16];
    key_fingerprint(n, e, fingerprint);
    print_fingerprint(out, fingerprint, true);
}

// The length comes from the first byte, not a terminator, so zero bytes inside the text are kept.
std::string userid_text(const uint8_t* userid) {
    return std::string(reinterpret_cast<const char*>(userid + 1), userid[0]);
}

std::string shown_userid(const uint8_t* userid) { return shown_text(userid_text(userid)); }

void set_userid(uint8_t* userid, const std::string& text) {
    // The length must fit one byte: a text of 300 bytes is cut to 255. The buffer needs room for
    // 256 bytes, and what lies after the text is left as it was.
    size_t len = text.size() > 255 ? 255 : text.size();
    userid[0] = uint8_t(len);
    memcpy(userid + 1, text.data(), len);
}

}  // namespace zuk
