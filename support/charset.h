// Conversion between the local character set and the one used in transit.
// The local set on this platform is taken as "noconv" (UTF-8 text passes
// unchanged) unless CHARSET names another: "latin1", "koi8", "cp850",
// "cp852", "cp860", "cp866", "alt_codes", "keybcs2", "next", "mac", "ascii".
// Bytes below 128 are never converted.
#pragma once

#include <cstdint>

namespace zuk {

// Sets up the conversion state from CHARSET (folded to small letters; empty
// becomes "noconv") and LANGUAGE. An unknown name prints "Unsupported
// character set: '%s'\n" on standard error and becomes "noconv".
void setup_charsets();
// External byte to local byte.
uint8_t to_local(uint8_t c);
// Local byte to external byte.
uint8_t to_external(uint8_t c);
// True when the local set differs from the one in transit, so that text
// files need converting.
bool charset_converts();
// True when the local set is a single-byte one (any but "noconv", UTF-8):
// there the bytes 0x80-0x9F are the C1 controls of a terminal.
bool local_charset_single_byte();

}  // namespace zuk
