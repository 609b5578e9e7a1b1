// A working file made for a test, by name.
#pragma once

#include <string>

#include "support/tempfiles.h"

namespace zuktest {

// The name of a new working file, or "" when tempfile gave a status.
inline std::string made_tempfile(int flags) {
    std::string name;
    zuk::tempfile(flags, name);
    return name;
}

}  // namespace zuktest
