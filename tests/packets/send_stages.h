// The sending stages between named files and strings, for the tests that
// look at what one stage makes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "packets/compress.h"
#include "packets/conventional.h"
#include "packets/literal.h"
#include "packets/pk_encrypt.h"
#include "packets/signature.h"
#include "support/byte_stream.h"
#include "common/test_util.h"

namespace pktest {

// Everything a source gives, read in pieces of `piece` bytes; *status (when
// given) gets the last read's status.
inline std::string drain(const zuk::byte_source& in, size_t piece = 65536, long* status = nullptr) {
    std::string got;
    std::vector<uint8_t> buf(piece);
    long n;
    while ((n = zuk::source_get(in, buf.data(), piece)) > 0) got.append(reinterpret_cast<char*>(buf.data()), size_t(n));
    if (status) *status = n;
    return got;
}

// The packet make_literal gives for the named file: its bytes, "" when
// opening it failed (*status: make_literal's, then close_literal's).
inline std::string literal_packet_of(const std::string& in, char mode, const std::string& name, int* status) {
    zuk::literal_source r;
    *status = zuk::make_literal(&r, in, mode, name, {});
    if (*status != 0) return "";
    std::string packet = drain(zuk::literal_packet(r));
    *status = zuk::close_literal(&r, in);
    return packet;
}

// The signing stage over q, its signed message written to the named
// output: signfile's status, or close_literal's.
inline int sign_named(const zuk::sign_request& q, const std::string& out, zuk::digest_handoff& h) {
    zuk::literal_source r;
    int status = zuk::signfile(q, &r, h, {});
    if (status != 0) return status;
    std::string message = drain(zuk::literal_packet(r));
    status = zuk::close_literal(&r, q.infile);
    if (status == 0) zuktest::write_file(out, message);
    return status;
}

// A stage from the named input to the named output, as the sending chain
// runs it when the output is a file: stage(source, sink, file) -> status.
template <class Stage>
int between_files(const std::string& in, const std::string& out, Stage stage) {
    FILE* i = fopen(in.c_str(), "rb");
    FILE* o = i ? fopen(out.c_str(), "w+b") : nullptr;
    int status = o ? stage(zuk::file_source(i), zuk::file_sink(o), o) : -1;
    if (o && fclose(o) != 0) status = -1;
    if (i) fclose(i);
    return status;
}

inline int squish_named(const std::string& in, const std::string& out) {
    return between_files(in, out, [](const zuk::byte_source& s, const zuk::byte_sink& k, FILE*) {
        return zuk::squish_file(s, k, {});
    });
}

inline int idea_encrypt_named(const std::string& in, const std::string& out, bool compress, zuk::digest_handoff& h) {
    return between_files(in, out, [&](const zuk::byte_source& s, const zuk::byte_sink& k, FILE* o) {
        return zuk::idea_encryptfile(s, {k, o}, compress, -1, h, {});
    });
}

inline int encrypt_named(const std::vector<std::string>& to, const std::string& in, const std::string& out,
                         bool compress, zuk::digest_handoff& h) {
    return between_files(in, out, [&](const zuk::byte_source& s, const zuk::byte_sink& k, FILE* o) {
        return zuk::encryptfile(to, s, {k, o}, compress, -1, h, {});
    });
}

}  // namespace pktest
