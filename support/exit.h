// The common way out of a run. exitZUK is reached from deep inside (a
// working file that cannot be made ends the run) and from the SIGINT
// handler, so it only wipes, removes registered working files and saves the
// random seed: no allocation.
#pragma once

namespace zuk {

// The run's exit code store, 0 until a failure path sets it.
void set_exitcode(int code);
int exitcode();

// Wipes the pass-phrase lists, removes the working files, saves the seed
// file, and ends the process with the code.
[[noreturn]] void exitZUK(int code);

// Prints the two usage-hint lines, then exitZUK(exitcode() or 127).
[[noreturn]] void usage_exit();

// Hooks start-up registers so that this low layer can reach the crypto
// layer without depending on it. Each may be left unset.
void set_exit_wipe_hook(void (*wipe_pass_lists)());
void set_exit_seed_hook(void (*save_seed)());

}  // namespace zuk
