// The worker pool hands its items back in the order they were given, however
// they finish, and runs them on the caller's thread when it has no workers.
#include "support/ordered_pool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using zuk::ordered_pool;

struct Item {
    int id = 0;
    std::thread::id ran_on;
};

// Item 0 finishes only once every other item has: the pool's workers
// finish them in the reverse of the order they were given.
struct LastFirst {
    std::mutex lock;
    std::condition_variable changed;
    int others_done = 0;
    int others = 0;
    std::vector<int> finished;
};
LastFirst last_first;

void run_last_first(void* p) {
    auto* item = static_cast<Item*>(p);
    std::unique_lock<std::mutex> lk(last_first.lock);
    if (item->id == 0) {
        last_first.changed.wait(lk, [] { return last_first.others_done == last_first.others; });
    } else {
        ++last_first.others_done;
        last_first.changed.notify_all();
    }
    last_first.finished.push_back(item->id);
}

TEST(OrderedPool, ItemsComeBackInTheOrderGivenHoweverTheyFinish) {
    constexpr int ITEMS = 4;
    std::vector<Item> items(ITEMS);
    last_first.others = ITEMS - 1;
    {
        ordered_pool pool(ITEMS, run_last_first);
        for (int i = 0; i < ITEMS; ++i) {
            items[size_t(i)].id = i;
            pool.submit(&items[size_t(i)]);
        }
        EXPECT_EQ(pool.outstanding(), size_t(ITEMS));
        for (int i = 0; i < ITEMS; ++i) {
            auto* item = static_cast<Item*>(pool.take_oldest());
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->id, i);
        }
        EXPECT_EQ(pool.take_oldest(), nullptr);
    }
    // The first item given was the last to finish.
    ASSERT_EQ(last_first.finished.size(), size_t(ITEMS));
    EXPECT_EQ(last_first.finished.back(), 0);
}

void note_thread(void* p) { static_cast<Item*>(p)->ran_on = std::this_thread::get_id(); }

TEST(OrderedPool, WithoutWorkersTheCallerRunsEachItemAsItIsGiven) {
    for (unsigned workers : {0u, 1u}) {
        SCOPED_TRACE(workers);
        std::vector<Item> items(3);
        ordered_pool pool(workers, note_thread);
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].id = int(i);
            pool.submit(&items[i]);
            EXPECT_EQ(items[i].ran_on, std::this_thread::get_id());
        }
        for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(pool.take_oldest(), &items[i]);
        EXPECT_EQ(pool.take_oldest(), nullptr);
    }
}

TEST(OrderedPool, WorkersForAllUsableCpusButTheCallers) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(zuk::pool_workers(), 0u);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) > 1) {
        EXPECT_EQ(zuk::pool_workers(), unsigned(CPU_COUNT(&saved)) - 1);
    }
}

}  // namespace
