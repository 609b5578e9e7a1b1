// The canonical text copies checked against signatures made by an
// independent implementation: a signature packet carries the first two
// bytes of its digest in clear, so the digest over our canonical copy of
// plain.txt must start with them.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "common/test_util.h"
#include "support/copies.h"

namespace {

using zuktest::read_file;
using zuktest::vector_path;

struct SigFields {
    int sig_class = -1;
    std::string timestamp;  // 4 bytes, as hashed
    int digest_algorithm = 0;
    std::string check;  // the two digest bytes in clear
};

// A signature packet with the two-byte length field (CTB 0x89) at p.
SigFields parse_signature(const std::string& p) {
    SigFields f;
    if (p.size() < 22 || static_cast<uint8_t>(p[0]) != 0x89) return f;
    f.sig_class = static_cast<uint8_t>(p[5]);
    f.timestamp = p.substr(6, 4);
    f.digest_algorithm = static_cast<uint8_t>(p[19]);
    f.check = p.substr(20, 2);
    return f;
}

std::string base64_decode(const std::string& text) {
    std::vector<unsigned char> out(text.size());
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return "";
    size_t pad = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; i--) pad++;
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n) - pad);
}

// The radix-64 body of the signature block of a clear-signed message.
std::string signature_block(const std::string& armored) {
    std::istringstream in(armored);
    std::string line, body;
    bool in_block = false, in_body = false;
    while (std::getline(in, line)) {
        if (line.rfind("-----BEGIN ZUK SIGNATURE-----", 0) == 0) {
            in_block = true;
        } else if (in_block && !in_body) {
            in_body = line.empty();
        } else if (in_body) {
            if (line.empty() || line[0] == '=' || line[0] == '-') break;
            body += line;
        }
    }
    return base64_decode(body);
}

// Raw deflate, as inside a compressed packet.
std::string inflate_raw(const std::string& data) {
    z_stream z{};
    inflateInit2(&z, -13);
    std::string out;
    char buf[4096];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int r;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (r == Z_OK);
    inflateEnd(&z);
    return out;
}

std::string digest(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string canonical_of_plain_txt(bool clearsig, const zuktest::ScratchDir& dir) {
    zuk::set_clearsig_active(clearsig);
    EXPECT_EQ(zuk::canonical_copy(vector_path("plain.txt"), dir.file("canon")), 0);
    zuk::set_clearsig_active(false);
    return read_file(dir.file("canon"));
}

TEST(CanonicalVectorsTest, ClearSignedTextDropsTrailingBlanks) {
    zuktest::ScratchDir dir;
    SigFields sig = parse_signature(signature_block(read_file(vector_path("clearsigned.asc"))));
    ASSERT_EQ(sig.sig_class, 0x01);
    ASSERT_EQ(sig.digest_algorithm, 1);  // MD5
    std::string text = canonical_of_plain_txt(true, dir);
    EXPECT_EQ(digest(EVP_md5(), text + char(0x01) + sig.timestamp).substr(0, 2), sig.check);
    // With the blanks kept the digest is another one: the fixture does tell.
    std::string kept = canonical_of_plain_txt(false, dir);
    ASSERT_NE(kept, text);
}

TEST(CanonicalVectorsTest, TextSignatureHashesTheCanonicalText) {
    zuktest::ScratchDir dir;
    std::string file = read_file(vector_path("signed-text-sha1.zuk"));
    // A compressed packet (CTB 0xA3, no length), algorithm 1, raw deflate.
    ASSERT_GE(file.size(), 2u);
    ASSERT_EQ(static_cast<uint8_t>(file[0]), 0xA3);
    ASSERT_EQ(file[1], 1);
    SigFields sig = parse_signature(inflate_raw(file.substr(2)));
    ASSERT_EQ(sig.sig_class, 0x01);
    ASSERT_EQ(sig.digest_algorithm, 2);  // SHA-1
    std::string text = canonical_of_plain_txt(false, dir);
    EXPECT_EQ(digest(EVP_sha1(), text + char(0x01) + sig.timestamp).substr(0, 2), sig.check);
}

}  // namespace
