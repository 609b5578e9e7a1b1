// The program's version, shown in the sign-on banner and written in the
// "Version:" line of armor.
#pragma once

namespace zuk {

constexpr const char* ZUK_VERSION = "1.0";

}  // namespace zuk
