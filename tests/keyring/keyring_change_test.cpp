// A keyring change's statuses: a lock that cannot be had, a keyring another
// run changed while this one waited, and one that stayed as it was. The
// other run's lock is a flock on the lock file through a descriptor of its
// own, which the change's lock waits for as for another process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "keyring/keyring_test_util.h"
#include "keyring/keyring_change.h"
#include "support/settings.h"

using namespace zuk;
using namespace zuktest;

namespace {

class KeyringChangeTest : public testing::Test {
protected:
    KeyringChangeTest() {
        write_file(ring, "keyring bytes");
        settings().LOCKWAIT = 0;
    }
    ~KeyringChangeTest() override {
        if (other_fd >= 0) close(other_fd);
    }
    // Another run holds the keyring's lock.
    void lock_elsewhere() {
        other_fd = open((ring + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(other_fd, 0);
        ASSERT_EQ(flock(other_fd, LOCK_EX | LOCK_NB), 0);
    }
    KeyringEnv env;
    std::string ring = env.dir.file("pubring.zuk");
    int other_fd = -1;
};

TEST_F(KeyringChangeTest, LockHeldElsewhereIsAStatusNotTheEndOfTheProcess) {
    lock_elsewhere();
    MsgCapture cap;
    KeyringLock lock;
    EXPECT_EQ(lock_keyring(ring, lock), KEYRING_LOCK_FAILED);
    EXPECT_FALSE(lock.held());
    EXPECT_NE(cap.text().find("is still locked by another run after 0 seconds"), std::string::npos) << cap.text();
    // Locked from the start (batch mode): the status comes at once, and
    // again from every commit, even once the lock is free: what the change
    // read was not read under it.
    settings().BATCHMODE = true;
    KeyringChange change(ring);
    EXPECT_EQ(change.status(), KEYRING_LOCK_FAILED);
    EXPECT_EQ(change.commit(), KEYRING_LOCK_FAILED);
    close(other_fd);
    other_fd = -1;
    EXPECT_EQ(change.commit(), KEYRING_LOCK_FAILED);
    EXPECT_EQ(change.commit_unchanged(), KEYRING_LOCK_FAILED);
}

TEST_F(KeyringChangeTest, CommitTellsWhetherAnotherRunChangedTheKeyring) {
    {
        KeyringChange change(ring);
        EXPECT_EQ(change.status(), 0);
        EXPECT_EQ(change.commit(), KEYRING_SAME);
    }
    KeyringChange change(ring);
    write_file(ring, "keyring bytes of another run");
    EXPECT_EQ(change.commit(), KEYRING_CHANGED);
    // Held now: what is written next goes to the keyring as it is.
    EXPECT_EQ(change.commit(), KEYRING_SAME);
}

TEST_F(KeyringChangeTest, ChangeThatCannotBeAppliedAgainGivesUpWithItsStatus) {
    KeyringChange change(ring);
    write_file(ring, "keyring bytes of another run");
    MsgCapture cap;
    EXPECT_EQ(change.commit_unchanged(), KEYRING_CHANGED_MEANWHILE);
    EXPECT_NE(cap.text().find("was changed by another run while this one waited for an answer."), std::string::npos)
        << cap.text();
    // The lock is let go with the give-up: another run may take it.
    int fd = open((ring + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

}  // namespace
