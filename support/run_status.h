// Failures that end the run whichever stage meets them. The stage that
// finds one says why; every layer above passes the status up unchanged, in
// place of its own failure status and without a message of its own; the
// driver alone ends the run with the exit code that goes with it. Their
// numbers are kept apart from every layer's own statuses, so that each
// means the same thing wherever it travels.
#pragma once

namespace zuk {

// A working file could not be made, not even in the scratch directory:
// the output cannot be written (exit code 3, after the usage hint).
constexpr int TEMP_CANNOT_CREATE = -120;
// A keyring's lock could not be obtained: another run held it for longer
// than LOCKWAIT, or the lock file could not be made (exit code 8).
constexpr int KEYRING_LOCK_FAILED = -121;
// Another run changed a keyring while this one waited for an answer, and
// the answers cannot be applied to the keyring as it is now (exit code 8).
constexpr int KEYRING_CHANGED_MEANWHILE = -122;

// Exit code of a run that could not lock a keyring, or found it changed.
constexpr int EXIT_KEYRING_LOCK = 8;

// True for the statuses above.
constexpr bool ends_run(int status) {
    return status == TEMP_CANNOT_CREATE || status == KEYRING_LOCK_FAILED || status == KEYRING_CHANGED_MEANWHILE;
}

// What a step that failed with status gives its caller: the status itself
// when it ends the run, otherwise the step's own failure status.
constexpr int run_end_or(int status, int otherwise) { return ends_run(status) ? status : otherwise; }

}  // namespace zuk
