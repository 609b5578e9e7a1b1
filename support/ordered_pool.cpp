// Work spread over worker threads and taken back in the order it was given.
#include "support/ordered_pool.h"

#include "support/threads.h"

namespace zuk {

unsigned pool_workers() {
    // The caller's thread works too, while it waits.
    unsigned cpus = usable_cpus();
    return cpus > 1 ? cpus - 1 : 0;
}

ordered_pool::ordered_pool(unsigned workers, run_fn run) : run_(run) {
    if (workers < 2) return;
    SignalsBlocked inherited_by_the_workers;
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work_loop(); });
}

ordered_pool::~ordered_pool() {
    {
        std::lock_guard<std::mutex> lk(lock_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ordered_pool::submit(void* item) {
    if (workers_.empty()) {
        run_(item);
        order_.push_back({item, true});
        return;
    }
    {
        // The deque keeps its elements where they are as it grows and
        // shrinks at its ends, so the waiting list may point into it.
        std::lock_guard<std::mutex> lk(lock_);
        order_.push_back({item, false});
        waiting_.push_back(&order_.back());
    }
    work_.notify_one();
}

void* ordered_pool::take_oldest() {
    std::unique_lock<std::mutex> lk(lock_);
    if (order_.empty()) return nullptr;
    // Rather than wait, the caller runs items no worker has started yet.
    while (!order_.front().done && !waiting_.empty()) {
        entry* e = waiting_.front();
        waiting_.pop_front();
        lk.unlock();
        run_(e->item);
        lk.lock();
        e->done = true;
    }
    finished_.wait(lk, [this] { return order_.front().done; });
    void* item = order_.front().item;
    order_.pop_front();
    return item;
}

void ordered_pool::work_loop() {
    for (;;) {
        entry* e;
        {
            std::unique_lock<std::mutex> lk(lock_);
            work_.wait(lk, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            e = waiting_.front();
            waiting_.pop_front();
        }
        run_(e->item);
        {
            std::lock_guard<std::mutex> lk(lock_);
            e->done = true;
        }
        finished_.notify_all();
    }
}

}  // namespace zuk
