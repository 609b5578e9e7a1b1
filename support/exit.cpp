#include "support/exit.h"

#include <cerrno>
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
#include "support/status_stream.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// The signals that stop a run as the console interrupt does: a terminal
// closed (SIGHUP), a kill (SIGTERM) or Ctrl-\ (SIGQUIT) must not leave
// working files with plaintext, or a terminal without echo, behind. A
// reader that went away (SIGPIPE) ends the run the same way, quietly.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

volatile sig_atomic_t stored_exitcode = 0;
volatile sig_atomic_t exiting = 0;
void (*wipe_hook)() = nullptr;
void (*seed_hook)() = nullptr;
void (*final_exit_fn)(int) = nullptr;
void (*keyring_pair_seam)() = nullptr;

// The interrupt message, translated when the handler is installed; a fixed
// array because the handler must not allocate.
char stopped_text[256];

// Overwrites a stretch of the stack below the caller, where earlier calls
// may have left key material in their frames.
__attribute__((noinline)) void wipe_stack() {
    volatile unsigned char area[4096];
    for (size_t i = 0; i < sizeof area; i++) area[i] = 0;
}

void on_interrupt(int sig) {
    if (sig == SIGPIPE) end_run_reader_gone();
    note_signal_exit();
    progress_end();
    safe_write(msg_fd(), stopped_text);
    exitZUK(6);
}

void install_suspend_handler();

// Ctrl-Z: the terminal gets its own mode back while the process is
// stopped, and the prompt's mode (no echo) again when it continues.
void on_suspend(int) {
    int saved_errno = errno;
    console_suspend();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
    install_suspend_handler();
    console_resume();
    errno = saved_errno;
}

// Installs handler for sig unless the caller ignores sig (nohup, a shell's
// background job): an ignored signal stays ignored.
void install_unless_ignored(int sig, void (*handler)(int), const sigset_t& mask) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_mask = mask;
    sa.sa_flags = 0;
    sigaction(sig, &sa, nullptr);
}

void install_suspend_handler() {
    sigset_t mask;
    sigemptyset(&mask);
    install_unless_ignored(SIGTSTP, on_suspend, mask);
}

}  // namespace

[[noreturn]] void end_run_reader_gone() {
    note_signal_exit();
    progress_end();
    // Quiet, but the last message (a line of progress dots) ends its line.
    finish_message_line();
    exitZUK(3);
}

void set_exitcode(int code) { stored_exitcode = code; }

int exitcode() { return stored_exitcode; }

void set_exit_wipe_hook(void (*wipe_pass_lists)()) { wipe_hook = wipe_pass_lists; }

void set_exit_seed_hook(void (*save_seed)()) { seed_hook = save_seed; }

void set_final_exit(void (*final_exit)(int code)) { final_exit_fn = final_exit; }

[[noreturn]] void exitZUK(int code) {
    // No signal may start a second exit half way through this one.
    sigset_t block;
    sigemptyset(&block);
    add_stop_signals(&block);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    if (exiting) {
        // Entered again (a hook failed through exitZUK): finish at once.
        console_restore();
        status_run_end(code);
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
    // The end line comes last, when the output is whole, so that a program
    // reading the stream knows the run is over.
    if (from_signal) {
        status_run_end(code);
        _exit(code);
    }
    finish_message_line();
    std::fflush(nullptr);
    status_run_end(code);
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
    sigset_t mask;
    sigemptyset(&mask);
    add_stop_signals(&mask);
    for (int sig : STOP_SIGNALS) install_unless_ignored(sig, on_interrupt, mask);
    install_suspend_handler();
    signal(SIGXFSZ, SIG_IGN);
}

StopSignalsHeld::StopSignalsHeld() {
    sigset_t block;
    sigemptyset(&block);
    add_stop_signals(&block);
    sigprocmask(SIG_BLOCK, &block, &saved_);
}

StopSignalsHeld::~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void add_stop_signals(sigset_t* set) {
    for (int sig : STOP_SIGNALS) sigaddset(set, sig);
}

void set_keyring_pair_seam(void (*seam)()) { keyring_pair_seam = seam; }

void keyring_pair_midpoint() {
    if (keyring_pair_seam) keyring_pair_seam();
}

}  // namespace zuk
