// Selecting keys by text: a user ID fragment, "0x" and key ID digits (a
// part of the printed key ID, or the whole 16-digit key ID as stored), or
// the key's fingerprint.
#include <cstring>

#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "support/console.h"

namespace zuk {

namespace {

bool has_hex_prefix(const std::string& text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a text of exactly 2 * size hex digits, spaces allowed
// between them when spaced -> true, else false.
bool parse_hex(const std::string& text, uint8_t* out, size_t size, bool spaced) {
    size_t digits = 0;
    for (char c : text) {
        if (spaced && c == ' ') continue;
        int v = hex_value(c);
        if (v < 0 || digits == 2 * size) return false;
        if (digits % 2 == 0)
            out[digits / 2] = uint8_t(v << 4);
        else
            out[digits / 2] |= uint8_t(v);
        ++digits;
    }
    return digits == 2 * size;
}

// "0x" and 16 hex digits: the whole key ID, as key packets store it.
bool full_key_id(const std::string& select, uint8_t keyid[KEYFRAGSIZE]) {
    return has_hex_prefix(select) && parse_hex(select.substr(2), keyid, KEYFRAGSIZE, false);
}

// 32 hex digits, with or without the spaces of the printed fingerprint.
bool fingerprint_text(const std::string& select, uint8_t fingerprint[16]) {
    return parse_hex(select, fingerprint, 16, true);
}

std::string lower_ascii(std::string s) {
    fold_lower(s);
    return s;
}

}  // namespace

bool selects_by_key(const std::string& select) {
    uint8_t fingerprint[16];
    return has_hex_prefix(select) || fingerprint_text(select, fingerprint);
}

bool userid_matches(const std::string& userid, const std::string& select, const mp_unit* n, const mp_unit* e) {
    if (select.empty()) return true;
    if (userid.empty()) return false;
    if (n) {
        uint8_t wanted[16];
        if (fingerprint_text(select, wanted)) {
            uint8_t fingerprint[16];
            key_fingerprint(n, e, fingerprint);
            return memcmp(wanted, fingerprint, sizeof fingerprint) == 0;
        }
        if (full_key_id(select, wanted)) return key_id_matches(wanted, n);
    }
    std::string id = userid;
    std::string text = select;
    if (n && has_hex_prefix(text)) {
        id = key_id_text_of(n);
        text = text.substr(2);
    }
    id = lower_ascii(id);
    text = lower_ascii(text);
    if (!n) return id == text;
    return id.find(text) != std::string::npos;
}

}  // namespace zuk
