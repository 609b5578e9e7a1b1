/*
 * Checks the life of working files: how they are named and placed, how many there may be, and how
 * they are removed or turned into the output. The names come from the place given to
 * set_output_place, and the files are kept in one table shared by the whole run, so the order of
 * calls within a test decides which number each file gets. Files are then wiped and deleted by
 * rmtemp, moved by savetemp, or removed together by cleanup_tempfiles, at a normal exit or on an
 * interrupt.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/made_tempfile.h"
#include "common/test_util.h"
#include "support/exit.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "driver/run_reset.h"

namespace {

using zuktest::file_exists;
using zuktest::read_file;
using zuktest::write_file;

class TempfilesTest : public testing::Test {
protected:
    // The table, the output place and the settings outlive a test; numbering from $00 depends on
    // starting without rows.
    void SetUp() override { zuk::reset_run_state(); }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the scratch directory still exists
        // while the remaining files are removed.
        zuk::cleanup_tempfiles();
        zuk::reset_run_state();
    }
    zuktest::ScratchDir dir;
};

// The output's extension gives way to ".$" and a number. The file already exists when the name is
// returned, empty and open to its owner only, so the name cannot be taken by another program in
// between.
TEST_F(TempfilesTest, NamedLikeTheOutputAndMadePrivate) {
    zuk::set_output_place(dir.file("letter.zuk"));
    std::string a = zuktest::made_tempfile(zuk::TMP_WIPE);
    std::string b = zuktest::made_tempfile(0);
    EXPECT_EQ(a, dir.file("letter.$00"));
    EXPECT_EQ(b, dir.file("letter.$01"));
    struct stat st {};
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
}

// The extension goes first and the cut comes second: MY.LONGNAME has 11 characters and loses its
// last one. The second file gets $01 because $00 is still in the table.
TEST_F(TempfilesTest, PrefixIsTheBaseNameCutToTenCharacters) {
    zuk::set_output_place(dir.file("MY.LONGNAME.TXT"));
    EXPECT_EQ(zuktest::made_tempfile(0), dir.file("MY.LONGNAM.$00"));
    // Without an output name, files go to the scratch directory and keep
    // the prefix.
    zuk::set_scratch_dir(dir.path());
    zuk::set_output_place("");
    EXPECT_EQ(zuktest::made_tempfile(0), dir.file("MY.LONGNAM.$01"));
}

// TMP_SCRATCH sends a file to the scratch directory even though an output place is set; only the
// prefix still comes from the output's name.
TEST_F(TempfilesTest, ScratchFilesGoToTheScratchDirectory) {
    zuktest::ScratchDir scratch;
    zuk::set_scratch_dir(scratch.path());  // no trailing slash: one is added
    zuk::set_output_place(dir.file("out.asc"));
    std::string s = zuktest::made_tempfile(zuk::TMP_WIPE | zuk::TMP_SCRATCH);
    std::string o = zuktest::made_tempfile(zuk::TMP_WIPE);
    EXPECT_EQ(s, scratch.file("out.$00"));
    // Numbers are unique across the whole table, whatever the directory.
    EXPECT_EQ(o, dir.file("out.$01"));
}

// The table has eight rows. A ninth request returns a status, prints a message and leaves the name
// empty, without disturbing the eight files.
TEST_F(TempfilesTest, EightRowsThenTheNinthFails) {
    zuk::set_output_place(dir.file("x"));
    std::vector<std::string> names;
    for (int i = 0; i < 8; i++) names.push_back(zuktest::made_tempfile(0));
    testing::internal::CaptureStderr();
    std::string none;
    EXPECT_EQ(zuk::tempfile(0, none), zuk::TEMP_UNAVAILABLE);
    EXPECT_EQ(none, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\aOut of temporary files\n");
    // Freeing one row makes the lowest free number usable again.
    zuk::rmtemp(names[3]);
    EXPECT_FALSE(file_exists(names[3]));
    EXPECT_EQ(zuktest::made_tempfile(0), dir.file("x.$03"));
}

// A number is skipped when its name exists in any form. The symbolic link counts by itself and is
// not followed, so neither its target nor the other file is opened for writing.
TEST_F(TempfilesTest, SkipsNumbersWhoseFileExists) {
    zuk::set_output_place(dir.file("x.zuk"));
    write_file(dir.file("x.$00"), "someone else's");
    symlink("/etc/passwd", dir.file("x.$01").c_str());
    EXPECT_EQ(zuktest::made_tempfile(0), dir.file("x.$02"));
    EXPECT_EQ(read_file(dir.file("x.$00")), "someone else's");
}

TEST_F(TempfilesTest, MissingOutputDirectoryFallsBackToScratch) {
    // The output's directory does not exist, so the file cannot be made
    // beside it.
    zuk::set_scratch_dir(dir.path());
    zuk::set_output_place(dir.file("missing/out.zuk"));
    EXPECT_EQ(zuktest::made_tempfile(0), dir.file("out.$00"));
}

// Both places fail in turn, first beside the output and then in the scratch directory, so the
// message names the scratch path. A failure must not change the caller's string or leave a row in
// the table.
TEST_F(TempfilesTest, NoPlaceForTheFileGivesTheStatusThatEndsTheRun) {
    zuk::set_scratch_dir(dir.file("missing"));
    zuk::set_output_place(dir.file("also-missing/out.zuk"));
    std::string name = "untouched";
    testing::internal::CaptureStderr();
    EXPECT_EQ(zuk::tempfile(zuk::TMP_WIPE, name), zuk::TEMP_CANNOT_CREATE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot create temporary file '" +
                                                          dir.file("missing/out.$00") + "'"),
              std::string::npos);
    EXPECT_EQ(name, "untouched");
    EXPECT_FALSE(zuk::is_registered_tempfile(dir.file("missing/out.$00")));
}

// The hard links keep the contents reachable after rmtemp has deleted the names. The marked file
// must have been overwritten in place at its full 10000 bytes, while the unmarked one is only
// unlinked and keeps its text.
TEST_F(TempfilesTest, RmtempWipesMarkedFilesAndLeavesOthersAlone) {
    zuk::set_output_place(dir.file("t"));
    std::string wiped = zuktest::made_tempfile(zuk::TMP_WIPE);
    std::string plain = zuktest::made_tempfile(0);
    std::string secret(10000, 'S');
    write_file(wiped, secret);
    write_file(plain, secret);
    // A second name for each file shows what was left in it.
    ASSERT_EQ(link(wiped.c_str(), dir.file("wiped.link").c_str()), 0);
    ASSERT_EQ(link(plain.c_str(), dir.file("plain.link").c_str()), 0);
    zuk::rmtemp(wiped);
    zuk::rmtemp(plain);
    EXPECT_FALSE(file_exists(wiped));
    EXPECT_FALSE(file_exists(plain));
    std::string left = read_file(dir.file("wiped.link"));
    EXPECT_EQ(left.size(), secret.size());
    // Looks for a run of the letter, since a single S could also occur in the bytes written over
    // it.
    EXPECT_EQ(left.find("SSSS"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("plain.link")), secret);

    // Not registered: nothing happens.
    write_file(dir.file("user.$05"), "mine");
    zuk::rmtemp(dir.file("user.$05"));
    EXPECT_TRUE(file_exists(dir.file("user.$05")));
}

// Moving a file onto the output name takes it out of the table, so the cleanup at the end cannot
// delete the finished output. With equal names the file stays registered.
TEST_F(TempfilesTest, SavetempMovesAndFreesTheRow) {
    zuk::set_output_place(dir.file("doc.zuk"));
    std::string w = zuktest::made_tempfile(zuk::TMP_WIPE);
    write_file(w, "ciphertext");
    EXPECT_EQ(zuk::savetemp(w, w), w);  // equal names: nothing to do
    EXPECT_TRUE(zuk::is_registered_tempfile(w));
    EXPECT_EQ(zuk::savetemp(w, dir.file("doc.zuk")), dir.file("doc.zuk"));
    EXPECT_EQ(read_file(dir.file("doc.zuk")), "ciphertext");
    EXPECT_FALSE(file_exists(w));
    EXPECT_FALSE(zuk::is_registered_tempfile(w));
    // An unregistered file is moved all the same.
    write_file(dir.file("loose"), "x");
    EXPECT_EQ(zuk::savetemp(dir.file("loose"), dir.file("moved")), dir.file("moved"));
    EXPECT_TRUE(file_exists(dir.file("moved")));
}

// Batch mode cannot ask whether to overwrite, so savetemp returns an empty name. The old output is
// untouched, and the working file stays in the table for the cleanup to remove.
TEST_F(TempfilesTest, SavetempRefusesAnExistingOutputInBatchMode) {
    zuk::settings().BATCHMODE = true;
    zuk::set_output_place(dir.file("doc.zuk"));
    std::string w = zuktest::made_tempfile(0);
    write_file(dir.file("doc.zuk"), "old");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(zuk::savetemp(w, dir.file("doc.zuk")), "");
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("already exists"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("doc.zuk")), "old");
    EXPECT_TRUE(zuk::is_registered_tempfile(w));  // still ours to remove
}

// Mixes wiped and plain files, as both kinds have to be gone afterwards.
TEST_F(TempfilesTest, CleanupRemovesEveryRow) {
    zuk::set_output_place(dir.file("c"));
    for (int i = 0; i < 5; i++) zuktest::made_tempfile(i % 2 ? zuk::TMP_WIPE : 0);
    zuk::cleanup_tempfiles();
    EXPECT_TRUE(dir.list().empty());
}

TEST_F(TempfilesTest, VerboseTraceLines) {
    zuk::settings().verbose = true;
    zuk::set_output_place(dir.file("v"));
    testing::internal::CaptureStderr();
    std::string w = zuktest::made_tempfile(0);
    zuk::rmtemp(w);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tempfile: created '" + w + "'\nrmtemp: removing '" + w + "'\n");
}

// The end of a run removes what is left, also when it comes from SIGINT.
TEST_F(TempfilesTest, ExitRemovesWorkingFiles) {
    zuk::set_output_place(dir.file("e.zuk"));
    // The block runs in a child process, so the files are in the child's table and not in this
    // one. An empty directory afterwards shows that the exit itself removed them.
    EXPECT_EXIT(
        {
            zuktest::made_tempfile(zuk::TMP_WIPE);
            zuktest::made_tempfile(0);
            zuk::exitZUK(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_TRUE(dir.list().empty());
}

TEST_F(TempfilesTest, InterruptRemovesWorkingFiles) {
    zuk::set_output_place(dir.file("i.zuk"));
    // The _exit(99) is reached only if the handler returns; it skips all cleanup and gives a code
    // that fails the test. The expected code 6 and the message therefore come from the handler's
    // own way out.
    EXPECT_EXIT(
        {
            zuk::install_interrupt_handler();
            write_file(zuktest::made_tempfile(zuk::TMP_WIPE), "plain");
            raise(SIGINT);
            _exit(99);
        },
        testing::ExitedWithCode(6), "Stopped at user request");
    EXPECT_TRUE(dir.list().empty());
}

}  // namespace
