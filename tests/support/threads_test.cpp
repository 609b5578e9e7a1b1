// Worker threads: the CPU count follows the affinity mask, and threads
// started under SignalsBlocked never take the interrupt.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "common/test_util.h"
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
    const unsigned all = zuk::usable_cpus();
    zuktest::OneCpu one;
    EXPECT_EQ(all, one.cpus_before());
    ASSERT_TRUE(one.pinned());
    EXPECT_EQ(zuk::usable_cpus(), 1u);
}

}  // namespace
