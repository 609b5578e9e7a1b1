// Literal data packets: their fields and size limits. literal_source.cpp
// reads the user's file as one, literal_strip.cpp unwraps them again.
#include "packets/literal.h"

#include <cstdint>
#include <cstring>

#include "format/framing.h"
#include "packets/conventional.h"
#include "packets/signature.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

constexpr int LITERAL_TIMESTAMP_SIZE = 4;
constexpr int MAX_LITERAL_NAME = 255;
// Keeps the header's MAX_LITERAL_HEAD, which sizes the head buffer, in step with these constants:
// 1 + 4 + 2 + 255 + 4 = 266 bytes.
static_assert(MAX_LITERAL_HEAD == 1 + 4 + 2 + MAX_LITERAL_NAME + LITERAL_TIMESTAMP_SIZE);

}  // namespace

int write_literal_header(FILE* out, char mode, const std::string& literal_name, long data_len,
                         bool force_four) {
    std::string name = literal_name;
    forward_slashes(name);
    // Cut before the body length is computed: the name's length must fit one byte, and the name
    // must fit in fields.
    if (name.size() > MAX_LITERAL_NAME) name.resize(MAX_LITERAL_NAME);
    // The cast would drop high bits, so callers check literal_fits first. A 3-byte name and 10
    // data bytes give 2 + 3 + 4 + 10 = 19.
    uint32_t body = uint32_t(2 + name.size() + LITERAL_TIMESTAMP_SIZE + size_t(data_len));
    int header_len = write_packet_header(out, CTB_LITERAL_DATA, body, force_four);
    uint8_t fields[2 + MAX_LITERAL_NAME + LITERAL_TIMESTAMP_SIZE] = {};
    fields[0] = uint8_t(mode);
    fields[1] = uint8_t(name.size());
    memcpy(fields + 2, name.data(), name.size());
    size_t nfields = 2 + name.size() + LITERAL_TIMESTAMP_SIZE;  // the timestamp stays 0
    if (header_len < 0 || fwrite(fields, 1, nfields, out) != nfields) return -1;
    return header_len;
}

bool literal_fits(long data_len, const std::string& infile, long around) {
    // The 6 is mode, name length byte and timestamp. The longest name is assumed whatever the real
    // one, so with around 0 the limit is 4294967295 - 261 = 4294967034.
    const long max_body = 0xFFFFFFFFL - 6 - MAX_LITERAL_NAME - around;
    if (data_len >= 0 && data_len <= max_body) return true;
    msg("\n\aFile '%s' is too large for a literal packet.\n", shown_name(infile).c_str());
    return false;
}

long encryption_overhead(bool signed_data) {
    constexpr long LITERAL_HEADER = 1 + 4;  // its CTB and a four-byte length field
    // The literal packet's fields are left out because literal_fits already subtracts them.
    return CHECK_PREFIX_SIZE + LITERAL_HEADER + (signed_data ? MAX_SIG_PACKET : 0);
}

void input_read_failed_msg(const std::string& infile, int read_errno) {
    // The errno comes as an argument because closing the file before the message may overwrite the
    // global one.
    if (read_errno)
        msg("\n\aError: cannot read '%s': %s\n", shown_name(infile).c_str(), strerror(read_errno));
    else
        msg("\n\aError: '%s' changed size while it was read.\n", shown_name(infile).c_str());
}

void input_changed_msg(const std::string& infile) {
    msg("\n\aError: '%s' changed while it was read.\n", shown_name(infile).c_str());
}

}  // namespace zuk
