// Text that came from other people's data (user IDs, armor header lines,
// the file name a sender stored) on its way to the terminal or into a file
// name: a control byte in it could move the cursor, recolour the screen or
// make a name that looks like another, so none passes raw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuk {

// True for a byte that controls a terminal: below 32, 127, and the C1
// controls 0x80-0x9F when the local character set is a single-byte one.
bool is_control_byte(uint8_t c);

// The text with each byte for which escape is true written as "\xNN".
std::string escaped_text(std::string_view text, bool (*escape)(uint8_t));

// A user ID or file name in a record for programs (the colon listing, the
// status stream): ':', '\', DEL and bytes below 0x20 written as "\xNN".
// The same bytes whatever the local character set, so the records never
// move.
std::string colon_escape(std::string_view text);

// The text as it is shown: each control byte written as "\xNN".
std::string shown_text(const std::string& text);

// A received file name as zuk creates it: each control byte replaced by '_'.
std::string safe_file_name(const std::string& name);

}  // namespace zuk
