// Keyring changes that lock at once in batch mode, and otherwise note the
// keyring's state, talk to the user, and lock and check before writing.
#include "keyring/keyring_change.h"

#include <cstring>
#include <sys/stat.h>

#include "support/file_handle.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/settings.h"

namespace zuk {

namespace {

bool same_state(const KeyringState& a, const KeyringState& b) {
    if (a.present != b.present) return false;
    return !a.present || (a.dev == b.dev && a.ino == b.ino && memcmp(a.digest, b.digest, sizeof a.digest) == 0);
}

}  // namespace

KeyringState keyring_state(const std::string& name) {
    KeyringState s;
    FileHandle f = open_file(name, "rb");
    struct stat st {};
    // An empty keyring is as good as none: a run may make one to add to.
    if (!f || ::fstat(fileno(f.get()), &st) != 0 || st.st_size == 0) return s;
    s.present = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    sha1_context ctx;
    sha1_file_rest(&ctx, f.get());
    sha1_final(s.digest, &ctx);
    return s;
}

KeyringChange::KeyringChange(const std::string& keyring, bool lock_at_once) : keyring_(keyring) {
    if (lock_at_once || settings().BATCHMODE)
        status_ = lock_keyring(keyring_, lock_);
    else
        noted_ = keyring_state(keyring_);
}

int KeyringChange::commit() {
    if (status_ != 0) return status_;
    if (lock_.held()) return KEYRING_SAME;
    if (int locked = lock_keyring(keyring_, lock_); locked != 0) return locked;
    return same_state(keyring_state(keyring_), noted_) ? KEYRING_SAME : KEYRING_CHANGED;
}

int KeyringChange::commit_unchanged() {
    int committed = commit();
    return committed == KEYRING_CHANGED ? give_up_changed() : committed;
}

int KeyringChange::give_up_changed() {
    msg("\n\aKeyring '%s' was changed by another run while this one waited for an answer.\n"
        "The change this run was to make is not made: give the command again.\n",
        keyring_.c_str());
    lock_.release();
    return KEYRING_CHANGED_MEANWHILE;
}

void KeyringChange::release() {
    if (!lock_.held()) return;
    noted_ = keyring_state(keyring_);
    lock_.release();
}

}  // namespace zuk
