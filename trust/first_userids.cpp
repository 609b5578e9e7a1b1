// The first user IDs of a keyring's keys: texts packed one after another,
// a sorted index of key IDs into them.
#include "trust/first_userids.h"

#include <algorithm>

namespace zuk {

void FirstUserIds::add(uint64_t key_id, const std::string& shown) {
    index_.emplace_back(key_id, texts_.size());
    texts_.append(shown.c_str());
    texts_ += '\0';
}

void FirstUserIds::finish() {
    std::sort(index_.begin(), index_.end());
    known_ = true;
}

const char* FirstUserIds::find(uint64_t key_id) const {
    auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(key_id, size_t(0)));
    return it != index_.end() && it->first == key_id ? texts_.c_str() + it->second : nullptr;
}

void FirstUserIds::clear() {
    index_.clear();
    texts_.clear();
    known_ = false;
}

}  // namespace zuk
