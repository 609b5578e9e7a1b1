// The first user IDs of a keyring's keys by key ID, as a trust table names
// the signers of the signatures it lists. The maintenance pass gathers
// those of the signers as it reads the keyring, so that the table that
// follows it needs no walk of its own to name them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zuk {

class FirstUserIds {
public:
    // Adds the first user ID of a key (shown as listings show text).
    void add(uint64_t key_id, const std::string& shown);
    // Every key is added: the names are known from here on.
    void finish();
    bool known() const { return known_; }
    // The user ID of the key with this key ID, or nullptr when the keyring
    // has no such key with a user ID (of those known).
    const char* find(uint64_t key_id) const;
    // No names, and not known.
    void clear();

private:
    std::vector<std::pair<uint64_t, size_t>> index_;  // key ID, offset of its text in texts_
    std::string texts_;                               // the texts, each ended by a NUL
    bool known_ = false;
};

}  // namespace zuk
