// The long options of the listings for programs and pictures.
#pragma once

namespace zuk {

// Applies arg when it is one of "--colons" and "--trust-graph" -> true;
// false for every other argument.
bool apply_listing_option(const char* arg);

}  // namespace zuk
