// A byte buffer for key material and plaintext that wipes itself: the bytes
// are cleared with explicit_bzero when the buffer goes, when it is resized
// into new storage and when it is assigned over, so no copy of a secret is
// left behind in freed memory on any way out of the function that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zuk {

class SecretBuffer {
public:
    SecretBuffer() = default;
    // n bytes, all zero.
    explicit SecretBuffer(size_t n) : bytes_(n) {}
    SecretBuffer(const SecretBuffer& other) = default;
    SecretBuffer(SecretBuffer&& other) noexcept = default;
    SecretBuffer& operator=(const SecretBuffer& other);
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    ~SecretBuffer() { wipe(); }

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    std::span<uint8_t> bytes() { return bytes_; }
    std::span<const uint8_t> bytes() const { return bytes_; }

    // Changes the size; the kept bytes move to new storage when needed and
    // the old storage is wiped first. New bytes are zero.
    void resize(size_t n);
    // Clears every byte; the size stays.
    void wipe();

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace zuk
