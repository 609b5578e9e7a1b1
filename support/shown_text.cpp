#include "support/shown_text.h"

#include <cstdio>

#include "support/charset.h"

namespace zuk {

bool is_control_byte(uint8_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F && local_charset_single_byte());
}

std::string escaped_text(std::string_view text, bool (*escape)(uint8_t)) {
    // The bytes between escaped ones are copied a run at a time: most texts
    // have none to escape, and a keyring's listing shows millions of them.
    std::string out;
    out.reserve(text.size());
    size_t run_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (!escape(c)) continue;
        out.append(text, run_start, i - run_start);
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
        run_start = i + 1;
    }
    out.append(text, run_start);
    return out;
}

std::string colon_escape(std::string_view text) {
    return escaped_text(text, [](uint8_t c) { return c < 0x20 || c == 0x7F || c == ':' || c == '\\'; });
}

std::string shown_text(const std::string& text) { return escaped_text(text, is_control_byte); }

std::string safe_file_name(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (is_control_byte(static_cast<uint8_t>(c))) c = '_';
    return out;
}

}  // namespace zuk
