// Keyring locks: flock on a lock file beside the keyring's real target, a
// table of the locks this process holds, and the wait for another run.
#include "support/keyring_lock.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/status_stream.h"

namespace zuk {

namespace {

// A lock this process holds: the lock file's name and identity (device and
// inode, so that two spellings of one name share it), its descriptor and
// how many hold it. A fixed table of fixed fields, as the exit path reads it
// from a signal handler.
struct HeldLock {
    char name[4096] = {};
    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;
    int holders = 0;
};

// A command holds at most the two keyrings' locks; the rest is slack.
constexpr int MAX_HELD = 8;
HeldLock held_locks[MAX_HELD];

// The slot of the held lock on the file fd is open on, or -1.
int held_slot(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    for (int i = 0; i < MAX_HELD; ++i)
        if (held_locks[i].holders > 0 && held_locks[i].dev == st.st_dev && held_locks[i].ino == st.st_ino)
            return i;
    return -1;
}

// True when the name still leads to the file fd holds: the lock's last
// holder removes the file before it lets go, and a run that was waiting on
// the removed file must start again with the new one.
bool still_named(int fd, const std::string& name) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

double seconds_since(const timespec& start) {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

void pause_ms(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

int give_up(int fd) {
    if (fd >= 0) ::close(fd);
    return KEYRING_LOCK_FAILED;
}

// The wait for one keyring's lock, over every lock file it tries.
struct LockWait {
    const std::string& keyring;
    const std::string& lock_name;
    timespec start {};
    bool said = false;
    long pause = 5;
};

// Waits for the flock on fd: 0 when it is held; says once that it waits
// after a second; gives up after LOCKWAIT seconds (fd closed).
int wait_for_flock(int fd, LockWait& w) {
    const long limit = settings().LOCKWAIT;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (w.said) status_line("LOCK_TAKEN", {status_text(w.keyring)});
            return 0;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            msg("\n\aCan't lock keyring '%s' through '%s': %s\n", w.keyring.c_str(), w.lock_name.c_str(),
                strerror(errno));
            return give_up(fd);
        }
        const double waited = seconds_since(w.start);
        if (!w.said && waited >= 1.0) {
            msg("Waiting for the lock on keyring '%s'...\n", w.keyring.c_str());
            status_line("LOCK_WAIT", {status_text(w.keyring)});
            w.said = true;
        }
        if (waited >= double(limit)) {
            msg("\n\aKeyring '%s' is still locked by another run after %ld seconds (setting LOCKWAIT).\n"
                "Nothing was changed.\n",
                w.keyring.c_str(), limit);
            status_line("LOCK_GIVEN_UP", {status_number(limit), status_text(w.keyring)});
            return give_up(fd);
        }
        pause_ms(w.pause);
        if (w.pause < 100) w.pause *= 2;
    }
}

// The lock file of a keyring: its real target's name with ".lock" added.
std::string keyring_lock_name(const std::string& keyring) { return resolve_links(keyring) + ".lock"; }

int take_slot(int fd, const std::string& lock_name) {
    struct stat st {};
    ::fstat(fd, &st);
    for (int i = 0; i < MAX_HELD; ++i) {
        HeldLock& h = held_locks[i];
        if (h.holders > 0) continue;
        snprintf(h.name, sizeof h.name, "%s", lock_name.c_str());
        h.dev = st.st_dev;
        h.ino = st.st_ino;
        h.fd = fd;
        h.holders = 1;
        return i;
    }
    return -1;
}

}  // namespace

bool keyring_lockable(const std::string& keyring) {
    std::string folder;
    return folder_writable(keyring_lock_name(keyring), folder) == 0;
}

KeyringLock& KeyringLock::operator=(KeyringLock&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void KeyringLock::release() {
    if (slot_ < 0) return;
    HeldLock& h = held_locks[slot_];
    slot_ = -1;
    if (h.holders <= 0 || --h.holders > 0) return;  // dropped by the exit path already, or shared
    // Removed while still locked, then closed, which drops the flock.
    ::unlink(h.name);
    ::close(h.fd);
    h.fd = -1;
}

void drop_keyring_locks() {
    for (HeldLock& h : held_locks) {
        if (h.holders <= 0) continue;
        ::unlink(h.name);
        ::close(h.fd);
        h.fd = -1;
        h.holders = 0;
    }
}

int lock_keyring(const std::string& keyring, KeyringLock& lock) {
    const std::string lock_name = keyring_lock_name(keyring);
    LockWait w{keyring, lock_name};
    clock_gettime(CLOCK_MONOTONIC, &w.start);
    for (;;) {
        int fd = ::open(lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            msg("\n\aCan't make the lock file '%s' for keyring '%s': %s\n", lock_name.c_str(), keyring.c_str(),
                strerror(errno));
            return give_up(-1);
        }
        int slot = held_slot(fd);
        if (slot >= 0) {
            ::close(fd);
            ++held_locks[slot].holders;
            lock = KeyringLock(slot);
            return 0;
        }
        if (int waited = wait_for_flock(fd, w); waited != 0) return waited;
        if (!still_named(fd, lock_name)) {
            ::close(fd);
            continue;
        }
        slot = take_slot(fd, lock_name);
        if (slot < 0) {
            msg("\n\aToo many keyring locks held at once.\n");
            return give_up(fd);
        }
        lock = KeyringLock(slot);
        return 0;
    }
}

}  // namespace zuk
