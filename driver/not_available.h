// The way out for an operation this build of zuk does not offer yet.
#pragma once

namespace zuk {

// Prints "\n\a<what> is not available in this version of zuk.\n" and
// returns -1.
int not_available(const char* what);

}  // namespace zuk
