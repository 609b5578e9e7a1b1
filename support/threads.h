// Worker threads: how many the CPUs allow, and keeping the interrupt off
// them.
#pragma once

#include <signal.h>

namespace zuk {

// The number of CPUs this process may run on (at least 1).
unsigned usable_cpus();

// Blocks every signal in the calling thread for its lifetime, then restores
// the old mask. Threads started meanwhile inherit the full mask from their
// first instruction, so the interrupt is always taken by the main thread,
// which owns the exit.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

}  // namespace zuk
