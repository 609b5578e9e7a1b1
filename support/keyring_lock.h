// Exclusive locks on keyrings, so that runs which change the same keyring
// at once take turns instead of losing each other's changes. The lock is a
// flock on a lock file beside the keyring's real target (a keyring reached
// through symbolic links is locked where the links end): "pubring.zuk"
// is locked through "pubring.zuk.lock". The kernel drops the lock when the
// process ends in any way, so a crash leaves no stale lock behind. The
// last holder removes the lock file before it lets go (a run that waited on
// a removed file starts again on the new one), so that no file is left
// beside the keyring; a run killed outright may leave the empty file, which
// the next run uses.
#pragma once

#include <string>

#include "support/run_status.h"

namespace zuk {

// A held keyring lock, released when the last holder of that keyring in
// this process lets go. Taking a keyring's lock again while it is held
// (a command whose steps each lock the same keyring) shares the first one:
// two locks of one process on one file would wait for each other.
class KeyringLock {
public:
    KeyringLock() = default;
    KeyringLock(const KeyringLock&) = delete;
    KeyringLock& operator=(const KeyringLock&) = delete;
    KeyringLock(KeyringLock&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    KeyringLock& operator=(KeyringLock&& other) noexcept;
    ~KeyringLock() { release(); }

    bool held() const { return slot_ >= 0; }
    // Lets go now (nothing when not held).
    void release();

private:
    friend int lock_keyring(const std::string& keyring, KeyringLock& lock);
    explicit KeyringLock(int slot) : slot_(slot) {}
    int slot_ = -1;
};

// Takes the lock on keyring into lock, waiting for another run that holds
// it: after a second it says once that it waits, and after LOCKWAIT seconds
// it gives up. 0, or KEYRING_LOCK_FAILED when it gives up or the lock file
// cannot be made (said; lock untouched): the caller, which locks before it
// writes, has changed nothing and passes the status up.
int lock_keyring(const std::string& keyring, KeyringLock& lock);

// Whether this run may lock keyring at all: the folder its lock file goes
// to takes new files. A keyring shared read-only is never locked, so a
// command that only would like to write to it (a remembered approval)
// asks this first and leaves the keyring alone.
bool keyring_lockable(const std::string& keyring);

// Removes the lock files of the locks held and lets the locks go. For the
// exit path: safe in a signal handler.
void drop_keyring_locks();

}  // namespace zuk
