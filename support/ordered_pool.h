// Work spread over worker threads and taken back in the order it was given,
// so that the results are used exactly as one thread would use them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zuk {

// How many workers a pool of independent jobs should have: one for each
// CPU this process may use but the one of the caller's thread, which works
// too (none on one CPU: the caller runs each job itself).
unsigned pool_workers();

// Items (the caller's, opaque here) go in with submit and come back with
// take_oldest in the order they went in, each once `run` has been called
// on it: on a worker thread, or on the caller's thread (at submit for a
// pool without workers; in take_oldest, for an item no worker has started,
// rather than wait). The caller keeps every item alive until it has
// taken it back or the pool is gone: declare the items before the pool.
class ordered_pool {
public:
    using run_fn = void (*)(void* item);
    // The workers start with every signal blocked: a stop signal is taken
    // by the caller's thread, which owns the exit.
    ordered_pool(unsigned workers, run_fn run);
    // An item being run is finished first; items not started are dropped.
    ~ordered_pool();
    ordered_pool(const ordered_pool&) = delete;
    ordered_pool& operator=(const ordered_pool&) = delete;

    void submit(void* item);
    // The oldest item not taken back yet, once it has run; null when every
    // item submitted has been taken back.
    void* take_oldest();
    // Items submitted and not taken back yet.
    size_t outstanding() const { return order_.size(); }

private:
    struct entry {
        void* item;
        bool done;
    };
    void work_loop();

    run_fn run_;
    std::vector<std::thread> workers_;
    std::mutex lock_;
    std::condition_variable work_, finished_;
    std::deque<entry> order_;     // every item not taken back, in submission order
    std::deque<entry*> waiting_;  // those not started, oldest first
    bool stopping_ = false;
};

}  // namespace zuk
