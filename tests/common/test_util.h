// Helpers shared by the test programs: scratch directories, whole-file I/O,
// fixture paths, running the real zuk binary (plain or on a pseudo-terminal)
// and holding the tests to one CPU.
#pragma once

#include <sched.h>

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zuktest {

// Holds the calling thread to the first CPU it may run on while it lives
// (the tool sizes its worker threads from that mask), then gives back the
// CPUs it had.
class OneCpu {
public:
    OneCpu();
    ~OneCpu();
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;
    bool pinned() const { return pinned_; }    // the mask was set
    unsigned cpus_before() const;              // how many CPUs the thread had

private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

// A fresh directory under /tmp, removed with everything in it on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the files in the directory, sorted.
    std::vector<std::string> list() const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// The lines of a text, without their LF line ends (a last line without one
// counts too).
std::vector<std::string> split_lines(const std::string& text);

// LF text as clear-signing reads it back: the spaces at the ends of lines
// (and at the end of the text) removed; tabs stay.
std::string without_trailing_spaces(const std::string& lf_text);

// LF text turned into canonical text: CR LF line ends, and with strip_blanks
// the spaces at the ends of lines removed (as for clear-signing; tabs stay).
std::string canonical_text(const std::string& lf_text, bool strip_blanks = false);

// A file of the interoperability fixtures (shared/vectors).
std::string vector_path(const std::string& name);
// A file of this project's own test data (tests/vectors).
std::string test_data_path(const std::string& name);

struct RunOptions {
    std::string cwd;                           // empty: the current directory
    std::map<std::string, std::string> env;    // added to (or replacing) the inherited environment
    std::vector<std::string> unset_env;        // removed from the inherited environment
    std::string stdin_data;                    // fed to standard input, then closed
    bool inherit_stdin = false;                // when false and stdin_data empty: /dev/null
    int timeout_ms = 0;                        // > 0: kill the run after this long (exit code 128 + 9)
    // For runs on a pseudo-terminal: its size, and a file that receives
    // standard error instead of the terminal (empty: the terminal), where
    // the steps look for their text too.
    unsigned short pty_rows = 24;
    unsigned short pty_cols = 80;
    std::string stderr_file;
    std::string stdout_file;                   // the same for standard output
    // Non-empty: a file the run gets open for writing (created, emptied) as
    // descriptor STATUS_TEST_FD, for "--status-fd 3" (run_zuk and run_zuk_pty).
    std::string status_file;
    // Standard output is a pipe that nobody reads (its reading end closed
    // before the program starts), with SIGPIPE at its default action, as
    // for a reader that went away: run_zuk only.
    bool stdout_to_closed_pipe = false;
    // On a pseudo-terminal: the program runs as a job of a small shell that
    // holds the terminal, so that Ctrl-Z (typed as "\x1a") stops it. When it
    // stops, the shell prints "[stopped: echo on]" or "[stopped: echo off]"
    // for the terminal's mode, lets the program go on, waits until the
    // terminal no longer echoes and prints "[continued: echo off]" (or,
    // after 10 s, "[continued: echo on]").
    bool job_control = false;
};

// The descriptor that RunOptions::status_file is given as.
constexpr int STATUS_TEST_FD = 3;

struct RunResult {
    int exit_code = -1;      // exit status, or 128 + signal number
    std::string out;         // standard output
    std::string err;         // standard error
};

// Runs build/zuk with the arguments. ZUKPATH defaults to opts.cwd, and
// variables that would leak the developer's setup (ZUKPASS, ZUKPASSFD, TMP,
// PAGER) are removed unless opts.env sets them.
RunResult run_zuk(const std::vector<std::string>& args, const RunOptions& opts = {});
// The same for another program: argv[0] is looked up in PATH.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& opts = {});

// One step of a conversation on a pseudo-terminal: wait until the output
// holds `expect` (after what earlier steps matched), then type `send`, then
// send the signal (when not 0) to the program.
struct PtyStep {
    std::string expect;
    std::string send;
    int signal = 0;
    // > 0: then hold the program stopped (SIGSTOP) this long before it goes
    // on, as if its work took that much longer.
    int stop_ms = 0;
    // When set: run by the test once `expect` is seen, before `send` (what
    // another run does while this one waits for its answer).
    std::function<void()> meanwhile = nullptr;
    // Called with the program's process ID once `expect` has appeared,
    // before `send`: the program waits at that point for the keys.
    std::function<void(pid_t)> inspect{};
};

struct PtyResult {
    int exit_code = -1;
    std::string screen;      // everything the program wrote to the terminal
    bool timed_out = false;  // a step's text never appeared
    bool echo_at_exit = false;  // the terminal echoes typed keys once the program has ended
};

// Runs build/zuk with a pseudo-terminal as its controlling terminal and its
// standard input, output and error (TERM vt100 unless opts.env sets it),
// following the steps in order.
PtyResult run_zuk_pty(const std::vector<std::string>& args, const std::vector<PtyStep>& steps,
                      const RunOptions& opts = {}, int step_timeout_ms = 20000);

}  // namespace zuktest
