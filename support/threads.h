// Worker threads: how many the CPUs allow, and keeping the interrupt off
// them.
#pragma once

namespace zuk {

// The number of CPUs this process may run on (at least 1).
unsigned usable_cpus();

// Blocks every signal in the calling thread, so that the interrupt is
// always taken by the main thread, which owns the exit.
void block_signals_in_thread();

}  // namespace zuk
