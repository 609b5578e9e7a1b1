// The conversion tables of the character sets that need them, indexed by
// byte value minus 128. A null table converts nothing in that direction.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuk {

struct CharsetTables {
    const char* name;
    const uint8_t* to_local;     // external byte to local byte
    const uint8_t* to_external;  // local byte to external byte
};

// Every known set, in the order names are compared.
extern const CharsetTables CHARSET_TABLES[];
extern const size_t CHARSET_TABLE_COUNT;

}  // namespace zuk
