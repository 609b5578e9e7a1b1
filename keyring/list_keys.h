// Listing keyrings (-kv, -kvv, -kvc).
#pragma once

#include <cstdio>
#include <string>

namespace zuk {

// Lists the keys matching select (empty: all) -> 0; with a non-empty select
// 67 when none matched, 1 when several did; or a negative read status.
// Messages and the heading name the keyring as shown_as (empty: keyring
// itself, or the user's file a working file was made from), the file the
// user gave when keyring is a working copy of it.
int list_keyring(const std::string& select, const std::string& keyring, bool verbose,
                 bool fingerprint, const std::string& shown_as = "");

// The listing walk over an open keyring -> 0 or a negative read status;
// *count receives the number of keys listed.
int list_keys(FILE* f, FILE* out, const std::string& select, const std::string& keyring_name,
              bool verbose, bool fingerprint, int* count);

// The listing written in front of an armored key block: the header, the
// keys of key_file and an empty line -> 0 or -1. The key extraction passes
// it to the armor writer.
int list_keys_for_armor(const std::string& key_file, FILE* out);

// "Type Bits/KeyID    Date       User ID\n" (translated).
void print_listing_header(FILE* out);

}  // namespace zuk
