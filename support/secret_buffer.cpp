/*
 * Clears the old bytes before each assignment or resize can shorten or free them.
 */
#include "support/secret_buffer.h"

#include <cstring>
#include <utility>

namespace zuk {

SecretBuffer& SecretBuffer::operator=(const SecretBuffer& other) {
    // Wiping first would destroy the source when a buffer is assigned to itself.
    if (this != &other) {
        wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

void SecretBuffer::resize(size_t n) {
    if (n <= bytes_.capacity()) {
        // Shrinking in place: the bytes cut off are cleared before the
        // vector forgets them.
        if (n < bytes_.size()) explicit_bzero(bytes_.data() + n, bytes_.size() - n);
        bytes_.resize(n);
        return;
    }
    // The vector's own growth would free the old storage uncleared, so the bytes are copied to new
    // storage and the old storage is wiped before the swap.
    std::vector<uint8_t> grown(n);
    if (!bytes_.empty()) std::memcpy(grown.data(), bytes_.data(), bytes_.size());
    wipe();
    bytes_.swap(grown);
}

void SecretBuffer::wipe() {
    if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
}

}  // namespace zuk
