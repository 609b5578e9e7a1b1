#include "support/exit.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/console.h"
#include "support/keyring_lock.h"
#include "support/messages.h"
#include "support/progress.h"
#include "support/settings.h"
#include "support/signal_safe.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// The signals that stop a run as the console interrupt does: a terminal
// closed (SIGHUP) or a kill (SIGTERM) must not leave working files with
// plaintext, or a terminal without echo, behind.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stored_exitcode = 0;
volatile sig_atomic_t exiting = 0;
void (*wipe_hook)() = nullptr;
void (*seed_hook)() = nullptr;
void (*final_exit_fn)(int) = nullptr;

// The interrupt message, translated when the handler is installed; a fixed
// array because the handler must not allocate.
char stopped_text[256];

// Overwrites a stretch of the stack below the caller, where earlier calls
// may have left key material in their frames.
__attribute__((noinline)) void wipe_stack() {
    volatile unsigned char area[4096];
    for (size_t i = 0; i < sizeof area; i++) area[i] = 0;
}

void on_interrupt(int) {
    note_signal_exit();
    progress_end();
    safe_write(msg_fd(), stopped_text);
    exitZUK(6);
}

}  // namespace

void set_exitcode(int code) { stored_exitcode = code; }

int exitcode() { return stored_exitcode; }

void set_exit_wipe_hook(void (*wipe_pass_lists)()) { wipe_hook = wipe_pass_lists; }

void set_exit_seed_hook(void (*save_seed)()) { seed_hook = save_seed; }

void set_final_exit(void (*final_exit)(int code)) { final_exit_fn = final_exit; }

[[noreturn]] void exitZUK(int code) {
    // No signal may start a second exit half way through this one.
    sigset_t block;
    sigemptyset(&block);
    for (int sig : STOP_SIGNALS) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    if (exiting) {
        // Entered again (a hook failed through exitZUK): finish at once.
        console_restore();
        _exit(code);
    }
    exiting = 1;
    progress_end();

    bool from_signal = in_signal_exit();
    if (settings().verbose) {
        if (from_signal) {
            int fd = msg_fd();
            safe_write(fd, "exitZUK: exitcode = ");
            safe_write_int(fd, code);
            safe_write(fd, "\n");
        } else {
            msg_raw("exitZUK: exitcode = %d\n", code);
        }
    }
    if (wipe_hook) wipe_hook();
    cleanup_tempfiles();
    drop_keyring_locks();
    console_restore();
    if (seed_hook) seed_hook();
    wipe_stack();
    if (from_signal) _exit(code);
    finish_message_line();
    std::fflush(nullptr);
    if (final_exit_fn) {
        // The run is over, the process is not: the next exitZUK is a new one.
        exiting = 0;
        sigprocmask(SIG_UNBLOCK, &block, nullptr);
        final_exit_fn(code);
    }
    std::exit(code);
}

[[noreturn]] void usage_exit() {
    msg("\nFor a usage summary, type:  zuk -h\n");
    msg("For more detailed help, consult the ZUK User's Guide.\n");
    int code = exitcode();
    exitZUK(code != 0 ? code : 127);
}

void install_interrupt_handler() {
    std::snprintf(stopped_text, sizeof stopped_text, "%s", translate("\nStopped at user request\n"));
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    for (int sig : STOP_SIGNALS) sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = 0;
    for (int sig : STOP_SIGNALS) {
        // A signal the caller ignores (nohup, a shell's background job)
        // stays ignored.
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace zuk
