// Selecting keys by text: a user ID fragment, "0x" and key ID digits (a
// part of the printed key ID, or the whole 16-digit key ID as stored), or
// the key's fingerprint.
#include <algorithm>
#include <cstring>
#include <string_view>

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

key_selector make_key_selector(const std::string& select) {
    key_selector s;
    if (fingerprint_text(select, s.fingerprint)) {
        s.kind = SELECT_BY_FINGERPRINT;
    } else if (has_hex_prefix(select)) {
        s.kind = SELECT_BY_KEY_ID;
        s.whole_key_id = full_key_id(select, s.keyid);
        s.folded = lower_ascii(select.substr(2));
    } else {
        s.folded = lower_ascii(select);
    }
    return s;
}

bool key_id_selected(const key_selector& s, const uint8_t keyid[KEYFRAGSIZE]) {
    if (s.whole_key_id) return memcmp(s.keyid, keyid, KEYFRAGSIZE) == 0;
    // The printed key ID in lower case (key_id_text folded), made here
    // because a skim asks this of every key of a keyring.
    static constexpr char LOWER_HEX[] = "0123456789abcdef";
    char id[8];
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = keyid[KEYFRAGSIZE - 4 + i];
        id[2 * i] = LOWER_HEX[b >> 4];
        id[2 * i + 1] = LOWER_HEX[b & 15];
    }
    const size_t m = s.folded.size();
    for (size_t at = 0; at + m <= sizeof id; ++at) {
        size_t i = 0;
        while (i < m && id[at + i] == s.folded[i]) ++i;
        if (i == m) return true;
    }
    return false;
}

bool userid_text_selected(const key_selector& s, const uint8_t* text, size_t len) {
    if (len == 0) return false;
    std::string id(reinterpret_cast<const char*>(text), len);  // a user ID may hold any byte, NUL too
    fold_lower(id);
    return id.find(s.folded) != std::string::npos;
}

bool userid_matches(const std::string& userid, const std::string& select, const mp_unit* n, const mp_unit* e) {
    if (select.empty()) return true;
    if (userid.empty()) return false;
    if (!n) return lower_ascii(userid) == lower_ascii(select);
    const key_selector s = make_key_selector(select);
    if (s.kind == SELECT_BY_FINGERPRINT) {
        uint8_t fingerprint[16];
        key_fingerprint(n, e, fingerprint);
        return memcmp(s.fingerprint, fingerprint, sizeof fingerprint) == 0;
    }
    if (s.kind == SELECT_BY_KEY_ID) {
        uint8_t keyid[KEYFRAGSIZE];
        key_id_of(n, keyid);
        return key_id_selected(s, keyid);
    }
    return userid_text_selected(s, reinterpret_cast<const uint8_t*>(userid.data()), std::min<size_t>(userid.size(), 255));
}

}  // namespace zuk
