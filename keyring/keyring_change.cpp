// Keyring changes that lock at once in batch mode, and otherwise note the
// keyring's state, talk to the user, and lock and check before writing.
#include "keyring/keyring_change.h"

#include <cstring>
#include <sys/stat.h>

#include "support/exit.h"
#include "support/file_handle.h"
#include "support/messages.h"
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
        lock_ = lock_keyring(keyring_);
    else
        noted_ = keyring_state(keyring_);
}

bool KeyringChange::commit() {
    if (lock_.held()) return true;
    lock_ = lock_keyring(keyring_);
    return same_state(keyring_state(keyring_), noted_);
}

void KeyringChange::commit_unchanged() {
    if (!commit()) give_up_changed();
}

void KeyringChange::give_up_changed() {
    msg("\n\aKeyring '%s' was changed by another run while this one waited for an answer.\n"
        "The change this run was to make is not made: give the command again.\n",
        keyring_.c_str());
    lock_.release();
    exitZUK(EXIT_KEYRING_LOCK);
}

void KeyringChange::release() {
    if (!lock_.held()) return;
    noted_ = keyring_state(keyring_);
    lock_.release();
}

}  // namespace zuk
