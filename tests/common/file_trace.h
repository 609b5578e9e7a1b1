// What a run of a program does to files, seen from its system calls through
// strace: which files it creates (named, or unnamed with O_TMPFILE) and how
// many bytes it writes to each. A preloaded library cannot see this: the C
// library's own fopen and fwrite reach open and write inside it, past any
// interposed symbol. Needs no GoogleTest, so that the benchmarks share it.
#pragma once

#include <string>
#include <vector>

namespace zuktest {

// One file the run wrote or created.
struct TracedFile {
    std::string path;       // as the kernel named it when opened; an unnamed one "DIR/#INODE"
    std::string name;       // the last name a link or rename gave it; "DIR/(unnamed)" for
                            // an unnamed file that never got one
    bool created = false;   // opened with O_CREAT or O_TMPFILE (or creat)
    long long written = 0;  // bytes written to it through any descriptor
};

struct FileTrace {
    std::vector<TracedFile> files;  // in the order first seen

    // The files created under dir (a directory, without its final slash):
    // their last names relative to dir, sorted; an unnamed file that never
    // got a name as "(unnamed)". A working file renamed to the output shows
    // as the output: a test that forbids working files looks for unnamed
    // ones and for names the run left behind (or removed).
    std::vector<std::string> created_in(const std::string& dir) const;
    // Bytes written to regular files: all of them, or those under dir.
    long long written_to_files() const;
    long long written_in(const std::string& dir) const;
    // The file of that (last) name, nullptr when the run did not touch it.
    const TracedFile* find(const std::string& path) const;
};

// True when strace is installed and may trace a child here (a container
// may forbid ptrace); said once on standard error when it may not.
bool file_tracing_available();

// argv run under strace, the trace going to files named log_prefix.PID.
std::vector<std::string> traced_argv(const std::string& log_prefix, const std::vector<std::string>& argv);

// Reads the trace a run of traced_argv left, and removes its files.
FileTrace read_file_trace(const std::string& log_prefix);

}  // namespace zuktest
