// Shared pieces of the end-to-end tests: a scratch directory with fixture
// copies, the check that no working file of a run survived it, and runs
// traced for the files they create and the bytes they write to each.
#pragma once

#include <string>
#include <vector>

#include "common/file_trace.h"
#include "common/test_util.h"

namespace zukcli {

// A scratch directory that runs use as their current and ZUKPATH directory.
struct Workspace {
    zuktest::ScratchDir dir;

    std::string path(const std::string& name) const { return dir.file(name); }
    // Copies a file of the shared fixtures in (under its own name or another).
    void add_fixture(const std::string& name, const std::string& as = "") const;
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Options that give the run descriptor 3 as its status stream, kept in
    // the file "status" of the workspace.
    zuktest::RunOptions with_status() const {
        zuktest::RunOptions o;
        o.status_file = path("status");
        return o;
    }

    zuktest::RunResult run(const std::vector<std::string>& args,
                           zuktest::RunOptions opts = {}) const;
    zuktest::PtyResult run_pty(const std::vector<std::string>& args,
                               const std::vector<zuktest::PtyStep>& steps,
                               zuktest::RunOptions opts = {}) const;

    // The run under strace: which files it creates, unnamed ones too, and
    // the bytes written to each, for checks that a path keeps no working
    // file. Skip those checks when zuktest::file_tracing_available() says
    // no (strace missing, or ptrace forbidden). Example:
    //     zuktest::FileTrace t;
    //     auto r = ws.run_traced({"-c", "in.txt", "-z", "pw"}, &t);
    //     EXPECT_EQ(t.created_in(ws.dir.path()), (std::vector<std::string>{"in.zuk"}));
    // An unnamed (O_TMPFILE) file shows there as "(unnamed)".
    zuktest::RunResult run_traced(const std::vector<std::string>& args, zuktest::FileTrace* trace,
                                  zuktest::RunOptions opts = {}) const;

    // Names in the directory that look like working files ("name.$00").
    std::vector<std::string> working_files() const;
};

// opts for a run under strace: LeakSanitizer stops the world through
// ptrace, which a traced program cannot do, so leaks are left to the
// untraced runs.
zuktest::RunOptions traceable(zuktest::RunOptions opts);

// One line of the status stream ("[ZUK] KEYWORD field ..."), split at its
// spaces. A user ID or file name is the last field and may hold spaces:
// text_from joins the fields from its place on.
struct StatusRecord {
    std::string keyword;              // "" for a line without the tag or its line end
    std::vector<std::string> fields;  // after the keyword
    std::string line;                 // as written, without the line end
    std::string text_from(size_t index) const;
};
// The records of what a run wrote to its status descriptor, in order.
std::vector<StatusRecord> status_records(const std::string& bytes);
// Just the keywords, in order, for a quick look at a run's events.
std::vector<std::string> status_keywords(const std::string& bytes);

// Writes source into the FIFO from a background shell, which gives up after
// a while when no reader ever opens the FIFO.
void feed_fifo(const std::string& source, const std::string& fifo);

// The dialogue of -kg for a 512-bit key: the size, the user ID, the pass
// phrase twice and keystrokes for the randomness (never three alike in a
// row). The caller adds the steps that follow.
std::vector<zuktest::PtyStep> keygen_dialogue(const std::string& userid, const std::string& pass);

// The keyrings of the fixtures, then Bob revokes his key (-kd bob answered
// on a terminal): signed-text-sha1.zuk, which he signed before, is then
// signed by a revoked key.
void keyrings_with_bob_revoked(const Workspace& ws);

}  // namespace zukcli
