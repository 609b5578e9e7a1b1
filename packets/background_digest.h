// A signature digest made on a thread of its own, so that hashing the data
// overlaps the work that produces it (inflating it and writing it out).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "packets/sig_digest.h"
#include "support/secret_buffer.h"

namespace zuk {

// The data is copied into blocks of BLOCK bytes, at most BLOCKS of them in
// hand at once, so memory stays bounded whatever the data's size. The
// thread starts only when a second block begins to fill: a small message
// is hashed in the caller. Where the process may run on one CPU only, or
// no thread can be started, every block is hashed in the caller.
class BackgroundDigest {
public:
    static constexpr size_t BLOCK = 256 * 1024;
    static constexpr size_t BLOCKS = 4;

    explicit BackgroundDigest(bool sha1);
    ~BackgroundDigest();  // stops the thread; the blocks and the digest are wiped
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    void update(const uint8_t* p, size_t n);
    // Absorbs what is still held, then `extra` (the hashed bytes of the
    // signature packet), and writes the digest to out (20 bytes of room);
    // returns its length. Nothing may be added afterwards.
    int finish(const uint8_t* extra, size_t extra_len, uint8_t* out);

private:
    void hand_over_block();
    bool start_thread();
    void work_loop();
    void stop_thread();

    sig_digest ctx_;             // touched by the thread only while it hashes a block
    SecretBuffer blocks_[BLOCKS];  // each handed over whole (BLOCK bytes)
    size_t filled_ = 0;            // bytes in the block being filled
    uint64_t handed_ = 0;        // blocks handed over; the one filling is handed_ % BLOCKS
    uint64_t hashed_ = 0;        // blocks hashed by the thread
    bool inline_only_;           // one CPU: never start the thread
    bool stopping_ = false;
    std::mutex lock_;
    std::condition_variable ready_, free_;
    std::thread worker_;
};

}  // namespace zuk
