// Glue shared by the fuzz targets: a scratch directory for the files a stage
// reads and writes, the run state put back between inputs, and the guard
// that turns the tool's final exit into a return to the harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zukfuzz {

// Where a target's input is cut into several files (an armored message and
// its part files, "language.txt" and its index).
constexpr std::string_view PART_SEPARATOR = "\n--next file--\n";

// The process's scratch directory (inside ZUKFUZZ_SCRATCH when set, else
// in /dev/shm when there is one, so that working files cost no disk), made
// on first use and removed at exit.
const std::string& scratch_dir();
std::string scratch_file(const std::string& name);

// Writes bytes to a file of the scratch directory; gives its path.
std::string put_file(const std::string& name, std::string_view bytes);

// Copies a fixture of the interop set into the scratch directory, unless
// the copy made earlier is still there unchanged; gives its path.
std::string put_fixture(const std::string& name, const std::string& as);

// Removes every scratch file not named in keep.
void clear_scratch(const std::vector<std::string>& keep);

// The pieces of an input between PART_SEPARATOR marks (at least one).
std::vector<std::string_view> split_parts(const uint8_t* data, size_t size);

// The run state as a fresh process has it: default settings and flags, no
// working files, exit code 0, messages and console input on /dev/null.
void reset_run_state();

// ZUKFUZZ_SHOW in the environment sends the messages to standard error.
// Puts the pass-phrase keys of the fixtures (Alice's, Bob's and the
// conventional one) in the given list, after wiping both lists.
void give_fixture_pass_phrases();

// Runs the stage; when the stage ends the run through exitZUK, control
// comes back here. Gives the exit code passed to exitZUK, or -1 when the
// stage returned. Working files the stage left behind are removed.
int run_guarded(const std::function<void()>& stage);

}  // namespace zukfuzz
