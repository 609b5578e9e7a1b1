// Reading a signature packet whole and taking its fields apart; shared by
// the document and the key signature checkers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "support/buffered_file.h"

namespace zuk {

// Longest signature body accepted after the length field.
constexpr int MAX_SIG_BODY = 287;

struct sig_packet {
    uint8_t raw[5 + MAX_SIG_BODY];  // the packet as found: type byte, length field, body
    int header = 0;                 // bytes of type byte and length field
    int length = 0;                 // body length
    uint8_t version = 0;
    uint8_t hashed_count = 0;       // m: bytes hashed after the material, from the class on
    uint8_t sig_class = 0;
    uint32_t timestamp = 0;
    uint8_t keyid[8] = {};
    uint8_t pk_algorithm = 0;
    uint8_t digest_algorithm = 0;
    uint8_t check[2] = {};
    int class_offset = 0;           // offset in raw of the class byte
    int number_offset = 0;          // offset in raw of the signature number field
    bool fields_fit = false;        // every field up to the number's bit count lies in the body
};

// Reads the signature packet at f's position: 0, or -1 when the type byte is
// not 0x88..0x8B, the body is longer than MAX_SIG_BODY or the file ends early.
// Then takes the fields apart (see fields_fit).
int read_sig_packet(FILE* f, sig_packet* sp);

// The same from the n bytes at p: 0 (the packet took sp->header +
// sp->length of them), -1 as above, or SIG_PACKET_NEEDS_MORE when the bytes
// end before the packet does.
constexpr int SIG_PACKET_NEEDS_MORE = 1;
int take_sig_packet(const uint8_t* p, size_t n, sig_packet* sp);
// read_sig_packet from a buffered file (keyrings), the packet taken from its window.
int read_sig_packet(BufferedFile& f, sig_packet* sp);

// What keeps a document signature from being checked, as the checker tells
// it: the packet is badly formed, or of a version, class or algorithm not
// supported.
enum class SigPacketFault { NONE, MALFORMED, UNSUPPORTED };
SigPacketFault document_sig_fault(const sig_packet& sp);

// True when the number field ends exactly where a packet with a two-byte
// length field ends (only 0x89 packets pass this).
bool sig_number_ends_packet(const sig_packet* sp);

}  // namespace zuk
