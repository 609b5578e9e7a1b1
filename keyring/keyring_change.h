// A change to one keyring by a command that may talk to the user before it
// writes. The keyring's lock is never held while the run waits for a
// person: a run that may ask notes what the keyring holds when it starts
// reading it, asks, and only then takes the lock and checks whether the
// keyring still holds that (when it does not, the caller applies the
// answers to the keyring as it is now, or gives up with a status that ends
// the run with exit code 8); a run in batch mode asks nothing, so it takes
// the lock at once and reads the keyring under it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <sys/types.h>

#include "crypto/sha1.h"
#include "support/console.h"
#include "support/keyring_lock.h"

namespace zuk {

// What a keyring file is: which file (a run that writes in place through a
// stream it opened earlier needs the same one) and the digest of its bytes.
struct KeyringState {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    uint8_t digest[SHA1_DIGEST_SIZE] = {};
};
// The state of file name now (not present when it cannot be read or is
// empty).
KeyringState keyring_state(const std::string& name);

// What commit gives besides a failure status: the keyring is the one the
// change was computed from, or another run changed it in between.
constexpr int KEYRING_SAME = 0;
constexpr int KEYRING_CHANGED = 1;

class KeyringChange {
public:
    // Call before the first reading of the keyring that the change is
    // computed from. lock_at_once: locked from the start even when the run
    // may ask (a walk that writes in place as it reads, or a change made
    // again under a lock held already).
    explicit KeyringChange(const std::string& keyring, bool lock_at_once = false);
    // KEYRING_LOCK_FAILED when the lock taken from the start could not be
    // obtained (said): the caller gives up before it reads. 0 otherwise.
    int status() const { return status_; }
    // Call before the first write: the lock is held from here on (until the
    // change goes). KEYRING_SAME when the keyring is the one the change was
    // computed from; KEYRING_CHANGED when another run changed it in between,
    // and the caller then applies what the dialogue decided to the keyring
    // as it is now; KEYRING_LOCK_FAILED (said).
    int commit();
    // commit() for a change that cannot be applied to another keyring than
    // the one it was computed from: 0; KEYRING_CHANGED_MEANWHILE when another
    // run changed it (said, this run's change not made); KEYRING_LOCK_FAILED.
    int commit_unchanged();
    // Says that another run changed the keyring while this one waited for
    // an answer, and lets the lock go: KEYRING_CHANGED_MEANWHILE.
    int give_up_changed();
    // The lock, for a change made again in its place (none when not held).
    KeyringLock hand_over() { return std::move(lock_); }
    // Lets the lock go before the change goes (for a dialogue that follows
    // the write); a later commit checks the keyring against what it holds now.
    void release();
    // True when the run has asked the user something since the change began.
    bool asked() const { return lines_read() != lines_at_start_; }

private:
    std::string keyring_;
    KeyringLock lock_;
    KeyringState noted_;
    int status_ = 0;
    long lines_at_start_ = lines_read();
};

}  // namespace zuk
