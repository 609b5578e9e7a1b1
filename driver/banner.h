// The sign-on banner and the program's version strings.
#pragma once

namespace zuk {

// The version string (also written into armor headers) and release date.
extern const char* const ZUK_VERSION;
extern const char* const ZUK_RELEASE_DATE;

// Prints the banner once per run; nothing when quiet.
void show_banner();
// Forgets that the banner was printed (tests).
void reset_banner();

}  // namespace zuk
