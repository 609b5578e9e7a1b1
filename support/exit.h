// The common way out of a run. exitZUK is reached from the driver, from
// the few places that may stop the program where they find the fault
// (memory run out, an internal consistency check) and from the signal
// handler, so it only wipes, removes registered working files, restores the
// terminal and saves the random seed: no allocation.
#pragma once

#include <signal.h>

namespace zuk {

// The run's exit code store, 0 until a failure path sets it.
void set_exitcode(int code);
int exitcode();

// Wipes the pass-phrase lists, removes the working files, saves the seed
// file, and ends the process with the code. Safe to enter from a signal
// handler; a second entry (a signal during the exit) is ignored.
[[noreturn]] void exitZUK(int code);

// A reader that went away (the far end of a pipe closed): ends the run
// through exitZUK(3) without a word, as SIGPIPE does. For a writer that gets
// EPIPE because SIGPIPE was ignored when the run started. Safe in a signal
// handler and on any thread.
[[noreturn]] void end_run_reader_gone();

// Prints the two usage-hint lines, then exitZUK(exitcode() or 127).
[[noreturn]] void usage_exit();

// Hooks start-up registers so that this low layer can reach the crypto
// layer without depending on it. Each may be left unset. The hooks run from
// exitZUK and so may run inside a signal handler: they must not allocate.
void set_exit_wipe_hook(void (*wipe_pass_lists)());
void set_exit_seed_hook(void (*save_seed)());

// The last step of exitZUK, after the clean-up: std::exit by default. A
// harness that runs stages many times in one process replaces it with a
// function that leaves the run (by longjmp) instead of the process; exitZUK
// may then be entered again. nullptr restores the default. Should the
// replacement return, the process ends with the code all the same.
void set_final_exit(void (*final_exit)(int code));

// Installs the handlers of the signals that end a run. SIGINT, SIGTERM,
// SIGHUP and SIGQUIT (each unless it is ignored) print "\nStopped at user
// request\n" on the message stream and end through exitZUK(6); SIGPIPE (a
// reader that went away) ends through exitZUK(3) without a word. SIGTSTP
// gives the terminal its mode back before the process stops and takes the
// prompt's mode again when it continues. SIGXFSZ is ignored, so that a
// write beyond the file-size limit fails with EFBIG and the stage that made
// it ends the run as for a full disk. The handlers use only system calls
// on data that was ready before the signal came: the text is translated
// once, here, and may be installed again once the translations are read.
void install_interrupt_handler();

// Adds the signals that end a run (those above but SIGTSTP) to set.
void add_stop_signals(sigset_t* set);

// Holds the signals that end a run (those above but SIGTSTP) for its
// lifetime, for a change that must be made whole or not at all, such as
// replacing two keyrings. A signal that came meanwhile ends the run as
// soon as the hold is released. Holds nest.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// Test seam: called by a command between the two replacements of a pair of
// keyrings, while the signals are held; nullptr (the default) for none.
void set_keyring_pair_seam(void (*seam)());
void keyring_pair_midpoint();

}  // namespace zuk
