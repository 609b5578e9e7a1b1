// Packet framing shared by every binary file zuk reads or writes: the
// packet-type byte (CTB), the length field in its three sizes, the version
// byte, timestamps and their printed forms, length-prefixed text, and a
// look at the first bytes of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zuk {

struct BufferedFile;

// Packet types (bits 5-2 of the CTB).
constexpr int CTB_SESSION_KEY = 1;        // public-key-encrypted session key
constexpr int CTB_SIGNATURE = 2;
constexpr int CTB_SECRET_KEY = 5;
constexpr int CTB_PUBLIC_KEY = 6;
constexpr int CTB_COMPRESSED = 8;
constexpr int CTB_CKE = 9;                // conventionally encrypted data
constexpr int CTB_LITERAL_DATA_ALT = 10;  // literal data, length counts the data alone (read only)
constexpr int CTB_LITERAL_DATA = 11;
constexpr int CTB_TRUST = 12;
constexpr int CTB_USER_ID = 13;
constexpr int CTB_COMMENT_TEXT = 14;

// Bit 7 is set in every CTB; bit 6 is clear in every CTB written.
constexpr uint8_t CTB_DESIGNATOR = 0x80;
constexpr uint8_t CTB_TYPE_MASK = 0x7C;
constexpr uint8_t CTB_LLEN_MASK = 0x03;
constexpr uint8_t CTB_LLEN_NONE = 3;      // no length field: the packet runs to the end of the file

// The CTB byte for a type and a length-of-length code (0: 1 byte, 1: 2, 2: 4, 3: none).
constexpr uint8_t ctb_byte(int type, int code) { return uint8_t(0x80 + 4 * type + code); }

// CTB bytes as they are written.
constexpr uint8_t CTB_COMPRESSED_BYTE = 0xA3;  // type 8, no length field
constexpr uint8_t CTB_CKE_BYTE = 0xA6;         // type 9, 4-byte length
constexpr uint8_t CTB_SIGNATURE_BYTE = 0x89;   // type 2, 2-byte length
constexpr uint8_t CTB_SECRET_KEY_BYTE = 0x95;
constexpr uint8_t CTB_PUBLIC_KEY_BYTE = 0x99;
constexpr uint8_t CTB_TRUST_BYTE = 0xB0;
constexpr uint8_t CTB_USER_ID_BYTE = 0xB4;
constexpr uint8_t CTB_LITERAL_TEXT_BYTE = 0xAE; // text literals always carry the 4-byte field

// Compression algorithm byte of a compressed packet.
constexpr uint8_t COMPRESS_ALG_DEFLATE = 1;

// (ctb AND 0x7C) >> 2: a 5-bit value, so a byte with bit 6 set gives 16..31.
inline int packet_type(uint8_t ctb) { return (ctb & CTB_TYPE_MASK) >> 2; }
// True when c (a byte read, or EOF) is a CTB of the given packet type.
inline bool is_ctb_of_type(int c, int type) {
    return c != EOF && (c & CTB_DESIGNATOR) && packet_type(uint8_t(c)) == type;
}
// The length-of-length code, 0..3.
inline int packet_length_code(uint8_t ctb) { return ctb & CTB_LLEN_MASK; }

// True when bit 7 is set and the type is one a received message may start
// with: 1, 2, 5, 6, 8, 9, 10 or 11.
bool is_ctb_known(uint8_t byte);

// Decodes the length field the CTB announces (1, 2 or 4 bytes, most
// significant first) from the avail bytes at field. Returns the length;
// PACKET_LENGTH_NONE for code 3 (no length field); PACKET_LENGTH_CUT when
// fewer bytes than the field's size are given. Bytes past the field are
// not looked at.
constexpr long PACKET_LENGTH_NONE = -1;
constexpr long PACKET_LENGTH_CUT = -2;
long parse_packet_length(uint8_t ctb, const uint8_t* field, size_t avail);

// The same from a file: reads the field's bytes (none for code 3) and
// decodes them; PACKET_LENGTH_CUT when the file ends inside the field.
long read_packet_length(uint8_t ctb, FILE* f);
long read_packet_length(uint8_t ctb, BufferedFile& f);

// Size in bytes of the length field for a CTB (0 for code 3).
int packet_length_size(uint8_t ctb);

// Writes CTB = 0x80 + 4*type + code and the length field: 1 byte for
// lengths up to 255, 2 up to 65535, else (or with force_four) 4 bytes.
// Returns the number of bytes written (2, 3 or 5), or -1 on a write error.
int write_packet_header(FILE* f, int type, uint32_t length, bool force_four);
// The same header into a buffer of at least 5 bytes; returns its size.
int put_packet_header(uint8_t* out, int type, uint32_t length, bool force_four);

// True for the packet versions this system reads: 2 and 3.
bool known_version(uint8_t version);
// 0 for version 2 or 3; otherwise prints the unsupported-format message and returns 1.
int check_version(uint8_t version);
// 0 when found == expected; otherwise the unsupported-format message and 1.
int check_field_value(uint8_t found, uint8_t expected);
// Prints "\n\aUnsupported packet format - you need a newer version of ZUK for this file.\n".
void unsupported_format_msg();

// System time plus TZFIX; also stored in *out when out is not null.
uint32_t current_timestamp(uint32_t* out = nullptr);

// "yyyy/mm/dd", or 10 blanks for 0. The text lives in a buffer of this
// helper, valid until its next call.
const char* date_string(uint32_t timestamp);
// The same text in the caller's buffer, for threads of their own.
constexpr size_t DATE_TEXT_SIZE = 16;
void date_text(uint32_t timestamp, char out[DATE_TEXT_SIZE]);
// "yyyy/mm/dd hh:mm GMT", minute rounded; buffer as above.
const char* date_time_string(uint32_t timestamp);

// In place: a NUL-terminated text of at most 255 bytes becomes length byte +
// bytes (the buffer needs one byte more than the text), and back.
void to_length_prefixed(char* buf);
void to_terminated(char* buf);

// Big-endian 16/32-bit fields of packet bodies.
inline uint32_t get_packet_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void put_packet_be32(uint32_t v, uint8_t* p) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

// Fills buf with n zeros, then reads up to n bytes from the start of the
// file. Returns the count read, or -1 when the file cannot be opened.
int read_file_head(const std::string& name, uint8_t* buf, int n);

}  // namespace zuk
