// The character-set layer. Only the sets that convert nothing are known so
// far; on this platform the local set defaults to "noconv", so UTF-8 text
// passes unchanged and that is the name the armor's Charset header carries.
#include "support/charset.h"

#include <cstdio>
#include <cstring>

#include "support/console.h"
#include "support/messages.h"
#include "support/settings.h"

namespace zuk {

namespace {
// Names that need no tables: the same set on both sides.
const char* const identity_sets[] = {"latin1", "koi8", "noconv"};
}

void setup_charsets() {
    std::string& cs = settings().CHARSET;
    if (cs.empty()) {
        cs = "noconv";
        return;
    }
    fold_lower(cs);
    for (const char* name : identity_sets)
        if (cs == name) return;
    err_msg("Unsupported character set: '%s'\n", cs.c_str());
    cs = "noconv";
}

uint8_t to_local(uint8_t c) { return c; }

uint8_t to_external(uint8_t c) { return c; }

}  // namespace zuk
