// Worker threads: the CPU count follows the affinity mask, and threads
// started under SignalsBlocked never take the interrupt.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <thread>

#include "support/threads.h"

namespace {

bool blocked_here(int sig) {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}

TEST(Threads, StartedWhileBlockedTheyKeepEverySignalBlocked) {
    ASSERT_FALSE(blocked_here(SIGINT));
    bool worker_blocked = false;
    {
        zuk::SignalsBlocked guard;
        std::thread t([&] { worker_blocked = blocked_here(SIGINT) && blocked_here(SIGTERM); });
        t.join();
    }
    EXPECT_TRUE(worker_blocked);
    EXPECT_FALSE(blocked_here(SIGINT));  // the caller's mask is back
}

TEST(Threads, UsableCpusFollowTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(zuk::usable_cpus(), unsigned(CPU_COUNT(&saved)));
    int first = 0;
    while (!CPU_ISSET(first, &saved)) first++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(zuk::usable_cpus(), 1u);
    sched_setaffinity(0, sizeof saved, &saved);
}

}  // namespace
