// The character-set layer: CHARSET selects a pair of byte tables for the
// upper half. On this platform an empty CHARSET means "noconv", so UTF-8
// text passes unchanged and that is the name the armor's Charset header
// carries.
#include "support/charset.h"

#include <cstdio>
#include <cstring>

#include "support/charset_tables.h"
#include "support/console.h"
#include "support/messages.h"
#include "support/settings.h"

namespace zuk {

namespace {
const uint8_t* local_table = nullptr;     // used by to_local
const uint8_t* external_table = nullptr;  // used by to_external
}  // namespace

void setup_charsets() {
    local_table = nullptr;
    external_table = nullptr;
    std::string& cs = settings().CHARSET;
    if (cs.empty()) {
        cs = "noconv";
        return;
    }
    fold_lower(cs);
    for (size_t i = 0; i < CHARSET_TABLE_COUNT; i++) {
        if (cs == CHARSET_TABLES[i].name) {
            local_table = CHARSET_TABLES[i].to_local;
            external_table = CHARSET_TABLES[i].to_external;
            return;
        }
    }
    err_msg("Unsupported character set: '%s'\n", cs.c_str());
    cs = "noconv";
}

uint8_t to_local(uint8_t c) { return c >= 128 && local_table ? local_table[c - 128] : c; }

uint8_t to_external(uint8_t c) { return c >= 128 && external_table ? external_table[c - 128] : c; }

bool charset_converts() { return local_table != nullptr; }

bool local_charset_single_byte() {
    const std::string& cs = settings().CHARSET;
    return !cs.empty() && cs != "noconv";
}

}  // namespace zuk
