// Keeping the run's secrets out of core dumps, out of the reach of other
// processes and out of swap. Where the system refuses a step (a small
// RLIMIT_MEMLOCK, no /proc), the run quietly goes on without it.
#pragma once

#include <cstddef>

namespace zuk {

// Makes the process non-dumpable (no core file, and other processes of the
// same user can no longer read its memory through /proc or ptrace) and sets
// its core-file limit to 0.
void forbid_core_dumps();

// Locks the pages holding [p, p + n) in memory and keeps them out of core
// dumps.
void lock_secret_memory(void* p, size_t n);

// Locks the part of the main thread's stack where the run keeps its key
// material (pass phrases as typed, their keys, session keys, unlocked key
// parts and RSA intermediates all live in the frames of the stages that
// use them), together with the arguments and environment above it. Called
// once at start-up, near the top of the stack.
void lock_stack_secrets();

// Removes the variable name from the environment and overwrites its text
// where it stood, so that neither a child nor a reader of the process's
// memory finds it. Does nothing when it is not set.
void scrub_environment_variable(const char* name);

}  // namespace zuk
