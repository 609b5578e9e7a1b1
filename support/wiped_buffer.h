// A heap buffer for secret bytes (plaintext, compressed plaintext) that is
// wiped before it is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zuk {

struct WipedBuffer {
    std::vector<uint8_t> bytes;
    explicit WipedBuffer(size_t n) : bytes(n) {}
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    ~WipedBuffer() { wipe(); }
    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }
    void wipe() {
        if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    }
    // Grows to n bytes; the old block is wiped before it is freed.
    void grow(size_t n) {
        std::vector<uint8_t> bigger(n);
        if (!bytes.empty()) memcpy(bigger.data(), bytes.data(), bytes.size());
        wipe();
        bytes.swap(bigger);
    }
};

}  // namespace zuk
