// The file a key listing reads for the keyring the user named.
#pragma once

#include <string>

namespace zuk {

// The keyring itself; for "-", a working copy of standard input; for a key
// file in armor (as extracted keys are sent), a working file of the keys of
// all its armored blocks. A working file is removed with the record.
struct ListedKeyring {
    std::string path;
    bool working = false;
    ListedKeyring() = default;
    ListedKeyring(const ListedKeyring&) = delete;
    ListedKeyring& operator=(const ListedKeyring&) = delete;
    ~ListedKeyring();
};

// Settles what a listing of the keyring named `name` reads -> 0, or -1
// after a message (standard input or the armor could not be read), or
// TEMP_CANNOT_CREATE.
int settle_listed_keyring(const std::string& name, ListedKeyring& listed);

}  // namespace zuk
