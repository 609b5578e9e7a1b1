// Work gathered in batches on the caller's thread, run on worker threads and
// handed back to the caller in the order it was gathered. A few batches are
// under way at once, and batches are used again once handed back, so that
// their room is kept.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "support/ordered_pool.h"

namespace zuk {

// Batch: default-constructible, with run() (its work, on a worker: it
// touches nothing but the batch and what no thread changes meanwhile) and
// reset() (empty again).
template <class Batch>
class batch_queue {
public:
    // apply is called on the caller's thread with each batch, once it has
    // run, in the order the batches were handed over.
    batch_queue(unsigned workers, std::function<void(Batch&)> apply)
        : apply_(std::move(apply)), most_outstanding_(workers ? 3 * workers : 1), pool_(workers, run) {
        start();
    }
    batch_queue(const batch_queue&) = delete;
    batch_queue& operator=(const batch_queue&) = delete;

    // The batch being gathered.
    Batch& filling() { return *filling_; }
    // Hands the batch being gathered over and starts another; applies the
    // oldest batches while too many are under way.
    void hand_over() {
        pool_.submit(filling_);
        start();
        while (pool_.outstanding() >= most_outstanding_) apply_oldest();
    }
    // Hands the batch being gathered over and applies every batch under
    // way. Nothing can be gathered after it.
    void drain() {
        pool_.submit(filling_);
        filling_ = nullptr;
        while (pool_.outstanding() > 0) apply_oldest();
    }

private:
    static void run(void* batch) { static_cast<Batch*>(batch)->run(); }
    void apply_oldest() {
        auto* b = static_cast<Batch*>(pool_.take_oldest());
        apply_(*b);
        b->reset();
        spare_.push_back(b);
    }
    void start() {
        if (spare_.empty()) {
            batches_.push_back(std::make_unique<Batch>());
            spare_.push_back(batches_.back().get());
        }
        filling_ = spare_.back();
        spare_.pop_back();
    }

    std::vector<std::unique_ptr<Batch>> batches_;  // every batch, owned here
    std::vector<Batch*> spare_;
    Batch* filling_ = nullptr;
    std::function<void(Batch&)> apply_;
    size_t most_outstanding_;
    // Declared last, so that its workers stop before the batches go.
    ordered_pool pool_;
};

}  // namespace zuk
