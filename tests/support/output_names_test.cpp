/*
 * Checks how an output name is settled when the file already exists, and how a finished file takes
 * the place of an old keyring that is kept as a .bak backup. The fixture resets the run's global
 * state around each test, collects messages in a temporary file and can feed typed answers to the
 * console through a pipe. The naming tests compare the returned name, the messages and what is
 * left on disk; an empty name means that no output name was settled. The replacement tests compare
 * the status, the file contents and the folder listing, which also reveals leftover working files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/made_tempfile.h"
#include "common/test_util.h"
#include "support/console.h"
#include "support/stream_text.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "driver/run_reset.h"

namespace {

using zuktest::file_exists;
using zuktest::read_file;
using zuktest::write_file;

// Gives each test its own scratch folder and message file. The descriptors in keys stay -1 until
// type() opens the pipe, which is how TearDown knows whether there is a read end to close.
class OutputNamesTest : public testing::Test {
protected:
    void SetUp() override {
        zuk::reset_run_state();
        messages = std::tmpfile();
        zuk::set_msg_stream(messages);
    }
    void TearDown() override {
        // The console and the message stream are global, so both are detached before the
        // descriptor and the file behind them are closed; otherwise later code could use a closed
        // one.
        zuk::set_console_for_test(-1, nullptr);
        if (keys[0] >= 0) close(keys[0]);
        zuk::set_msg_stream(nullptr);
        std::fclose(messages);
        zuk::cleanup_tempfiles();
        zuk::reset_run_state();
    }
    // The user's answers, read by the console from a pipe.
    void type(const std::string& answers) {
        // All answers are written before anyone reads, so they have to fit into the pipe's buffer.
        // Closing the write end makes a read past the last answer see end of file instead of
        // blocking the test.
        ASSERT_EQ(pipe(keys), 0);
        ASSERT_EQ(write(keys[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
        close(keys[1]);
        echo = std::tmpfile();
        zuk::set_console_for_test(keys[0], echo);
    }
    std::string printed() { return stream_text(messages); }
    zuktest::ScratchDir dir;
    FILE* messages = nullptr;
    FILE* echo = nullptr;
    int keys[2] = {-1, -1};
};

TEST_F(OutputNamesTest, NewNameIsTakenAsItIs) {
    // The two flags are once and remove, in that order. With no file of that name there is nothing
    // to ask or remove, so the name comes back without a message.
    EXPECT_EQ(zuk::ask_output_name(dir.file("new"), false, true), dir.file("new"));
    EXPECT_EQ(printed(), "");
}

TEST_F(OutputNamesTest, BatchModeRefusesToOverwrite) {
    zuk::settings().BATCHMODE = true;
    write_file(dir.file("out"), "old");
    EXPECT_EQ(zuk::ask_output_name(dir.file("out"), false, true), "");
    EXPECT_EQ(printed(), "\n\aOutput file '" + dir.file("out") + "' already exists.\n"
                         "Give the setting +force=on to overwrite it.\n");
    EXPECT_EQ(read_file(dir.file("out")), "old");
}

// A file the run wrote itself is not covered by FORCE: batch mode refuses
// it, without pointing at a setting that would not help.
TEST_F(OutputNamesTest, ForceCanBeSetAside) {
    zuk::settings().BATCHMODE = true;
    zuk::settings().FORCE = true;
    write_file(dir.file("out"), "old");
    EXPECT_EQ(zuk::ask_output_name(dir.file("out"), false, true, false), "");
    EXPECT_EQ(printed(), "\n\aOutput file '" + dir.file("out") + "' already exists.\n");
    EXPECT_EQ(read_file(dir.file("out")), "old");
    // Without the fourth argument FORCE counts again, and the same name that was just refused is
    // accepted even in batch mode.
    EXPECT_EQ(zuk::ask_output_name(dir.file("out"), false, true), dir.file("out"));
}

TEST_F(OutputNamesTest, ForceOverwritesWithoutAsking) {
    for (bool batch : {false, true}) {
        zuk::settings().BATCHMODE = batch;
        zuk::settings().FORCE = true;
        // Written again in each round, because the second call below removes the file.
        write_file(dir.file("out"), "old");
        EXPECT_EQ(zuk::ask_output_name(dir.file("out"), true, false), dir.file("out"));
        EXPECT_TRUE(file_exists(dir.file("out")));  // remove not set: left for the writer
        EXPECT_EQ(zuk::ask_output_name(dir.file("out"), true, true), dir.file("out"));
        EXPECT_FALSE(file_exists(dir.file("out")));
    }
    EXPECT_EQ(printed(), "");
}

TEST_F(OutputNamesTest, AskingYesRemovesTheOldFile) {
    write_file(dir.file("out"), "old");
    type("y\n");
    EXPECT_EQ(zuk::ask_output_name(dir.file("out"), false, true), dir.file("out"));
    EXPECT_FALSE(file_exists(dir.file("out")));
    EXPECT_EQ(printed(), "\n\aOutput file '" + dir.file("out") + "' already exists.  Overwrite (y/N)? ");
}

TEST_F(OutputNamesTest, AskingNoTakesANewNameAndTestsItAgain) {
    write_file(dir.file("out"), "old");
    write_file(dir.file("taken"), "also old");
    // "taken" exists too: asked again (once = false); then "free" is new.
    type("n\n" + dir.file("taken") + "\nn\n" + dir.file("free") + "\n");
    // Traced: "n" declines out, taken is typed and found to exist, the second "n" declines that
    // too, and free does not exist, so it is returned.
    EXPECT_EQ(zuk::ask_output_name(dir.file("out"), false, true), dir.file("free"));
    EXPECT_TRUE(file_exists(dir.file("taken")));
    std::string p = printed();
    EXPECT_NE(p.find("\nEnter new file name: "), std::string::npos);
    EXPECT_NE(p.find("Output file '" + dir.file("taken") + "' already exists."), std::string::npos);
}

TEST_F(OutputNamesTest, OnceTakesTheTypedNameUntested) {
    write_file(dir.file("out"), "old");
    write_file(dir.file("taken"), "also old");
    type("\n" + dir.file("taken") + "\n");  // empty reply: the default, no
    // With once set, taken comes back although it exists; no further answer was typed that could
    // have settled a second question.
    EXPECT_EQ(zuk::ask_output_name(dir.file("out"), true, true), dir.file("taken"));
}

TEST_F(OutputNamesTest, EmptyNewNameGivesUp) {
    write_file(dir.file("out"), "old");
    // The first line declines the overwrite, the second is an empty answer to the request for a
    // new name.
    type("n\n\n");
    EXPECT_EQ(zuk::ask_output_name(dir.file("out"), false, true), "");
    EXPECT_EQ(read_file(dir.file("out")), "old");
}

TEST_F(OutputNamesTest, ReplaceWithBackupKeepsTheOldKeyring) {
    zuk::set_output_place(dir.file("pubring.zuk"));
    write_file(dir.file("pubring.zuk"), "old ring");
    // The ring is made private here so that the mode check below can tell whether the backup has
    // kept group and others out.
    chmod(dir.file("pubring.zuk").c_str(), 0600);
    write_file(dir.file("pubring.bak"), "older backup");
    std::string w = zuktest::made_tempfile(0);
    write_file(w, "new ring");
    ASSERT_EQ(zuk::replace_with_backup(w, dir.file("pubring.zuk")), 0);
    EXPECT_EQ(read_file(dir.file("pubring.zuk")), "new ring");
    EXPECT_EQ(read_file(dir.file("pubring.bak")), "old ring");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("pubring.bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);  // a secret ring's backup stays private
    EXPECT_FALSE(file_exists(w));
    // The working file has become the keyring, so its old name must also be off the list of files
    // to clean up.
    EXPECT_FALSE(zuk::is_registered_tempfile(w));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"pubring.bak", "pubring.zuk"}));
}

// What a SIGTERM sent while the backup stands under its staging name saw:
// held until the replacement was done, then the folder as the run left it.
struct ReplacementSeamView {
    const zuktest::ScratchDir* dir = nullptr;
    bool pending_at_seam = false;
    // Set inside a signal handler, hence the volatile sig_atomic_t.
    volatile sig_atomic_t delivered = 0;
    std::vector<std::string> listed_at_delivery;
} replacement_view;

// Runs in the middle of a replacement. If SIGTERM is blocked there, raise returns with the signal
// still pending and sigpending reports it; if it is not blocked, the handler has already run and
// the flag stays false.
void raise_term_at_replacement() {
    raise(SIGTERM);
    sigset_t pending;
    sigpending(&pending);
    replacement_view.pending_at_seam = sigismember(&pending, SIGTERM) == 1;
}

// Takes the listing at the moment of delivery, so a backup still under its staging name would show
// up as an extra or different entry.
void note_term_at_replacement(int) {
    replacement_view.listed_at_delivery = replacement_view.dir->list();
    replacement_view.delivered = 1;
}

// A signal that would end the run while the old keyring's backup stands
// under a name of its own waits until the backup has its name: a run
// stopped there leaves nothing but the keyring and its backup.
TEST_F(OutputNamesTest, ReplaceWithBackupHoldsASignalUntilTheBackupIsNamed) {
    zuk::set_output_place(dir.file("pubring.zuk"));
    write_file(dir.file("pubring.zuk"), "old ring");
    std::string w = zuktest::made_tempfile(0);
    write_file(w, "new ring");
    replacement_view = ReplacementSeamView{};
    replacement_view.dir = &dir;
    struct sigaction note {}, old {};
    note.sa_handler = note_term_at_replacement;
    sigemptyset(&note.sa_mask);
    sigaction(SIGTERM, &note, &old);
    zuk::set_replacement_seam(raise_term_at_replacement);
    // The status is only stored here and asserted after the seam and the old handler are back,
    // because a failing ASSERT leaves the test at once and would leave both in place for later
    // tests.
    const int status = zuk::replace_with_backup(w, dir.file("pubring.zuk"));
    zuk::set_replacement_seam(nullptr);
    sigaction(SIGTERM, &old, nullptr);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(replacement_view.pending_at_seam);
    ASSERT_TRUE(replacement_view.delivered);
    EXPECT_EQ(replacement_view.listed_at_delivery, (std::vector<std::string>{"pubring.bak", "pubring.zuk"}));
}

TEST_F(OutputNamesTest, ReplaceWithBackupOfANewTarget) {
    zuk::set_output_place(dir.file("ring"));
    std::string w = zuktest::made_tempfile(0);
    write_file(w, "first");
    ASSERT_EQ(zuk::replace_with_backup(w, dir.file("ring")), 0);
    // The target did not exist before, so there is nothing to back up and the ring stands alone.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"ring"});
    // The target without extension gets "ring.bak".
    w = zuktest::made_tempfile(0);
    write_file(w, "second");
    ASSERT_EQ(zuk::replace_with_backup(w, dir.file("ring")), 0);
    EXPECT_EQ(read_file(dir.file("ring")), "second");
    EXPECT_EQ(read_file(dir.file("ring.bak")), "first");
}

TEST_F(OutputNamesTest, SecondReplaceInARunKeepsTheFirstBackup) {
    zuk::set_output_place(dir.file("pubring.zuk"));
    write_file(dir.file("pubring.zuk"), "as found");
    // The first round moves "as found" into the backup. Were the second round to do the same, the
    // backup would hold "checked" and the keyring as it was before the run would be lost.
    for (const char* content : {"checked", "maintained"}) {
        std::string w = zuktest::made_tempfile(0);
        write_file(w, content);
        ASSERT_EQ(zuk::replace_with_backup(w, dir.file("pubring.zuk")), 0);
    }
    EXPECT_EQ(read_file(dir.file("pubring.zuk")), "maintained");
    EXPECT_EQ(read_file(dir.file("pubring.bak")), "as found");
}

TEST_F(OutputNamesTest, ReplaceWithBackupOfATargetNamedLikeABackup) {
    write_file(dir.file("ring.bak"), "old ring");
    write_file(dir.file("new"), "new ring");
    ASSERT_EQ(zuk::replace_with_backup(dir.file("new"), dir.file("ring.bak")), 0);
    EXPECT_EQ(read_file(dir.file("ring.bak")), "new ring");
    // The target already ends in .bak, so the backup gets a second .bak; replacing the extension
    // would give the target's own name.
    EXPECT_EQ(read_file(dir.file("ring.bak.bak")), "old ring");
}

TEST_F(OutputNamesTest, ReplaceWithBackupFromAnotherFileSystem) {
    struct stat here {}, shm {};
    // A rename cannot cross file systems, so the test only means something when the two device
    // numbers differ; otherwise it is skipped.
    if (stat(dir.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system";
    std::string w = "/dev/shm/zuk-ring-test-" + std::to_string(getpid());
    write_file(w, "new ring");
    write_file(dir.file("ring.zuk"), "old ring");
    ASSERT_EQ(zuk::replace_with_backup(w, dir.file("ring.zuk")), 0);
    EXPECT_EQ(read_file(dir.file("ring.zuk")), "new ring");
    EXPECT_EQ(read_file(dir.file("ring.bak")), "old ring");
    EXPECT_FALSE(file_exists(w));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"ring.bak", "ring.zuk"}));
}

// The new keyring lies on another file system and its copy beside the
// target fails (here at a file-size limit, as on a full disk): the target
// stays, and no backup is made of a keyring that did not change.
TEST_F(OutputNamesTest, FailedCopyFromAnotherFileSystemMakesNoBackup) {
    struct stat here {}, shm {};
    if (stat(dir.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system";
    std::string w = "/dev/shm/zuk-ring-test-" + std::to_string(getpid());
    write_file(w, std::string(4096, 'n'));
    write_file(dir.file("ring.zuk"), "old ring");
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The new ring has 4096 bytes, so a copy stops at 1024. Only the soft limit is lowered, which
    // lets the process raise it again afterwards.
    small.rlim_cur = 1024;
    // Going over the limit raises SIGXFSZ, which would end the process by default; ignored, it
    // leaves the write to fail with an error that the code under test can handle.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int status = zuk::replace_with_backup(w, dir.file("ring.zuk"));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    // This file lies outside the scratch folder, so the test removes it itself, before any check.
    unlink(w.c_str());
    EXPECT_EQ(status, -1);
    EXPECT_EQ(read_file(dir.file("ring.zuk")), "old ring");
    // Neither a partial copy nor a backup may remain beside the target.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"ring.zuk"}));
}

TEST_F(OutputNamesTest, ReplaceWithBackupFailureLeavesTheTarget) {
    write_file(dir.file("ring.zuk"), "old ring");
    EXPECT_EQ(zuk::replace_with_backup(dir.file("missing.$00"), dir.file("ring.zuk")), -1);
    EXPECT_EQ(read_file(dir.file("ring.zuk")), "old ring");
}

TEST_F(OutputNamesTest, SuggestRename) {
    // The name already has the extension, so nothing is suggested and no answer is needed; the
    // console pipe is only set up afterwards.
    EXPECT_EQ(zuk::suggest_rename(dir.file("out.zip"), ".zip"), "");
    type("\n");  // the default is yes
    EXPECT_EQ(zuk::suggest_rename(dir.file("out"), ".zip"), dir.file("out.zip"));
    EXPECT_EQ(printed(), "\nShould '" + dir.file("out") + "' be renamed to '" + dir.file("out.zip") + "' (Y/n)? ");
    write_file(dir.file("out.zip"), "x");
    // Now out.zip exists, so the rename that was accepted a moment ago is no longer offered and
    // the result is empty.
    EXPECT_EQ(zuk::suggest_rename(dir.file("out"), ".zip"), "");
}

}  // namespace
