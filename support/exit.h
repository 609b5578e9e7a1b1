// The common way out of a run. exitZUK is reached from deep inside (a
// working file that cannot be made ends the run) and from the signal
// handler, so it only wipes, removes registered working files, restores the
// terminal and saves the random seed: no allocation.
#pragma once

namespace zuk {

// The run's exit code store, 0 until a failure path sets it.
void set_exitcode(int code);
int exitcode();

// Wipes the pass-phrase lists, removes the working files, saves the seed
// file, and ends the process with the code. Safe to enter from a signal
// handler; a second entry (a signal during the exit) is ignored.
[[noreturn]] void exitZUK(int code);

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

// Installs the console interrupt handler for SIGINT, SIGTERM and SIGHUP
// (each unless it is ignored): it prints "\nStopped at user request\n" on
// the message stream and ends through exitZUK(6). The text is translated once, here, since the handler
// itself must not look anything up.
void install_interrupt_handler();

}  // namespace zuk
