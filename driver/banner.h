// The sign-on banner.
#pragma once

namespace zuk {

// The release date shown under the product line (the version string is in
// support/version.h, shared with the armor writer).
extern const char* const ZUK_RELEASE_DATE;

// Prints the banner once per run; nothing when quiet.
void show_banner();
// Forgets that the banner was printed (tests).
void reset_banner();

}  // namespace zuk
