#include "packets/background_digest.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "support/threads.h"

namespace zuk {

BackgroundDigest::BackgroundDigest(bool sha1) : inline_only_(usable_cpus() < 2) {
    sig_digest_init(&ctx_, sha1);
}

BackgroundDigest::~BackgroundDigest() {
    stop_thread();
    sig_digest_wipe(&ctx_);
}

void BackgroundDigest::update(const uint8_t* p, size_t n) {
    while (n > 0) {
        if (filled_ == BLOCK) hand_over_block();
        SecretBuffer& block = blocks_[handed_ % BLOCKS];
        if (block.empty()) block.resize(BLOCK);  // made when first needed
        size_t k = std::min(n, BLOCK - filled_);
        std::memcpy(block.data() + filled_, p, k);
        filled_ += k;
        p += k;
        n -= k;
    }
}

// The full block goes to the thread (started for it when there is none
// yet), or is hashed here; then waits until the next block is free.
void BackgroundDigest::hand_over_block() {
    size_t index = handed_ % BLOCKS;
    if (!worker_.joinable() && (inline_only_ || !start_thread())) {
        sig_digest_update(&ctx_, blocks_[index].data(), filled_);
        filled_ = 0;
        return;
    }
    std::unique_lock<std::mutex> lk(lock_);
    handed_++;
    ready_.notify_one();
    free_.wait(lk, [this] { return handed_ - hashed_ < BLOCKS; });
    filled_ = 0;
}

bool BackgroundDigest::start_thread() {
    try {
        SignalsBlocked inherited_by_the_thread;
        worker_ = std::thread([this] { work_loop(); });
    } catch (const std::system_error&) {
        inline_only_ = true;
        return false;
    }
    return true;
}

void BackgroundDigest::work_loop() {
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
        ready_.wait(lk, [this] { return stopping_ || hashed_ < handed_; });
        if (hashed_ == handed_) return;  // stopping, and nothing is left
        size_t index = hashed_ % BLOCKS;
        lk.unlock();
        sig_digest_update(&ctx_, blocks_[index].data(), BLOCK);
        lk.lock();
        hashed_++;
        free_.notify_one();
    }
}

// Lets the thread hash what it was handed, then joins it.
void BackgroundDigest::stop_thread() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lk(lock_);
        stopping_ = true;
    }
    ready_.notify_one();
    worker_.join();
}

int BackgroundDigest::finish(const uint8_t* extra, size_t extra_len, uint8_t* out) {
    stop_thread();
    if (filled_ > 0) sig_digest_update(&ctx_, blocks_[handed_ % BLOCKS].data(), filled_);
    filled_ = 0;
    sig_digest_update(&ctx_, extra, extra_len);
    return sig_digest_final(&ctx_, out);
}

}  // namespace zuk
