// Keyring locks through the binary: a run that changes a keyring waits for
// another that holds its lock (here the test holds it, with flock on the
// lock file as a run would), says so once, and gives up with exit code 8
// after LOCKWAIT seconds, the keyring unchanged; a lock file that cannot be
// made ends the run the same way; commands that only read take no lock; and
// a change made by another run while a dialogue waits is kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunOptions;
using zuktest::RunResult;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The lock a run of zuk would hold on a keyring: flock on its lock file.
struct HeldLock {
    explicit HeldLock(const std::string& lock_file) {
        fd = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() { let_go(); }
    void let_go() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int fd = -1;
    bool locked = false;
};

// True when nobody holds a flock on the file.
bool unlocked(const std::string& lock_file) {
    int fd = open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

struct LockWorkspace : Workspace {
    LockWorkspace() {
        add_fixture("pubring.zuk");
        add_fixture("secring.zuk");
        add_fixture("dave.zuk");
        write("letter.txt", "a letter\n");
    }
};

struct Writer {
    const char* name;
    std::vector<std::string> args;
    std::string pass;
};

const Writer WRITERS[] = {
    {"-ka", {"-ka", "dave.zuk"}, ""},
    {"-ks", {"-ks", "alice", "-u", "bob"}, "bob pass"},
    {"-kr", {"-kr", "bob", "pubring.zuk", "+force"}, ""},
    {"-kc", {"-kc"}, ""},
};

}  // namespace

// Each command that changes the public keyring waits for the lock another
// run holds, says once that it waits, and after the limit gives up with 8,
// the keyring as it was and nothing left behind.
TEST(LockCli, WriterGivesUpWithEightAfterTheLimit) {
    for (const Writer& w : WRITERS) {
        SCOPED_TRACE(w.name);
        LockWorkspace ws;
        const std::string before = ws.read("pubring.zuk");
        HeldLock held(ws.path("pubring.zuk.lock"));
        ASSERT_TRUE(held.locked);
        RunOptions o;
        if (!w.pass.empty()) o.env["ZUKPASS"] = w.pass;
        std::vector<std::string> args = w.args;
        args.insert(args.end(), {"+batchmode=on", "+lockwait=1"});
        RunResult r = ws.run(args, o);
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.exit_code, 8) << said;
        EXPECT_EQ(count_of(said, "Waiting for the lock on keyring '"), 1u) << said;
        EXPECT_TRUE(has(said, "is still locked by another run after 1 seconds (setting LOCKWAIT).\nNothing was changed."))
            << said;
        EXPECT_TRUE(ws.read("pubring.zuk") == before);
        EXPECT_FALSE(ws.exists("pubring.bak"));
        EXPECT_TRUE(ws.working_files().empty());
    }
}

// A key extracted into a keyring that exists is added to it: a change to
// that keyring like any other, made under its lock, so that runs adding
// keys to it at once do not lose each other's.
TEST(LockCli, ExtractionIntoAKeyringLocksIt) {
    LockWorkspace ws;
    const std::string alice = zuktest::read_file(zuktest::vector_path("alice.zuk"));
    ws.write("friends.zuk", alice);
    HeldLock held(ws.path("friends.zuk.lock"));
    ASSERT_TRUE(held.locked);
    RunResult r = ws.run({"-kx", "bob", "friends.zuk", "+batchmode=on", "+lockwait=0"});
    EXPECT_EQ(r.exit_code, 8) << r.out << r.err;
    EXPECT_TRUE(ws.read("friends.zuk") == alice);
    EXPECT_TRUE(ws.working_files().empty());
    held.let_go();
    r = ws.run({"-kx", "bob", "friends.zuk", "+batchmode=on", "+lockwait=0"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    RunResult v = ws.run({"-kv", "friends.zuk"});
    EXPECT_TRUE(has(v.out, "2 matching keys found.")) << v.out;
    EXPECT_TRUE(unlocked(ws.path("friends.zuk.lock")));
    // A new key file is no keyring yet: one in a folder that does not exist
    // fails as it always has, asking for no lock.
    r = ws.run({"-kx", "bob", "nodir/bob.zuk", "+batchmode=on"});
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "lock")) << r.err;
}

// A limit of 0 tries once: no waiting, no waiting message.
TEST(LockCli, LimitOfZeroGivesUpAtOnce) {
    LockWorkspace ws;
    HeldLock held(ws.path("pubring.zuk.lock"));
    ASSERT_TRUE(held.locked);
    RunResult r = ws.run({"-ka", "dave.zuk", "+batchmode=on", "+lockwait=0"});
    EXPECT_EQ(r.exit_code, 8) << r.out << r.err;
    EXPECT_FALSE(has(r.out + r.err, "Waiting for the lock")) << r.out << r.err;
    EXPECT_FALSE(has(ws.read("pubring.zuk"), "Dave"));
}

// Once the other run lets go, the waiting run goes on and adds its key; it
// leaves no lock file behind.
TEST(LockCli, WaitingWriterGoesOnWhenTheLockIsLetGo) {
    LockWorkspace ws;
    auto held = std::make_unique<HeldLock>(ws.path("pubring.zuk.lock"));
    ASSERT_TRUE(held->locked);
    auto r = ws.run_pty({"-ka", "dave.zuk", "+batchmode=on"},
                        {{"Waiting for the lock on keyring '", "", 0, 0, [&] { held->let_go(); }}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(has(ws.read("pubring.zuk"), "Dave Elsewhere"));
    EXPECT_EQ(count_of(r.screen, "Waiting for the lock"), 1u) << r.screen;
    held.reset();
    EXPECT_FALSE(ws.exists("pubring.zuk.lock"));
}

// Listing, checking a signature and encrypting only read the keyring: they
// run while another run holds its lock.
TEST(LockCli, ReadingCommandsTakeNoLock) {
    LockWorkspace ws;
    ws.add_fixture("data.bin");
    ws.add_fixture("data.sig");
    HeldLock held(ws.path("pubring.zuk.lock"));
    ASSERT_TRUE(held.locked);
    for (std::vector<std::string> args : {std::vector<std::string>{"-kvv"},
                                          {"-kvc", "alice"},
                                          {"data.sig", "data.bin"},
                                          {"-e", "letter.txt", "alice"}}) {
        SCOPED_TRACE(args[0]);
        args.insert(args.end(), {"+batchmode=on", "+lockwait=0"});
        RunResult r = ws.run(args);
        EXPECT_NE(r.exit_code, 8) << r.out << r.err;
        EXPECT_FALSE(has(r.out + r.err, "locked by another run")) << r.out << r.err;
    }
    EXPECT_TRUE(ws.exists("letter.zuk"));
}

// A keyring behind a symbolic link is locked where the link points.
TEST(LockCli, KeyringBehindALinkIsLockedAtItsTarget) {
    LockWorkspace ws;
    ASSERT_EQ(mkdir(ws.path("dots").c_str(), 0700), 0);
    ASSERT_EQ(rename(ws.path("pubring.zuk").c_str(), ws.path("dots/ring.zuk").c_str()), 0);
    ASSERT_EQ(symlink("dots/ring.zuk", ws.path("pubring.zuk").c_str()), 0);
    HeldLock held(ws.path("dots/ring.zuk.lock"));
    ASSERT_TRUE(held.locked);
    RunResult r = ws.run({"-ka", "dave.zuk", "+batchmode=on", "+lockwait=0"});
    EXPECT_EQ(r.exit_code, 8) << r.out << r.err;
    EXPECT_FALSE(ws.exists("pubring.zuk.lock"));
    EXPECT_FALSE(has(ws.read("dots/ring.zuk"), "Dave"));
}

// A lock file that cannot be made ends the run with 8 and a message naming
// it: here a folder stands in its place.
TEST(LockCli, LockFileThatCannotBeMadeEndsWithEight) {
    LockWorkspace ws;
    ASSERT_EQ(mkdir(ws.path("pubring.zuk.lock").c_str(), 0700), 0);
    RunResult r = ws.run({"-ka", "dave.zuk", "+batchmode=on"});
    EXPECT_EQ(r.exit_code, 8) << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "Can't make the lock file '")) << r.out << r.err;
    EXPECT_FALSE(has(ws.read("pubring.zuk"), "Dave"));
    EXPECT_TRUE(ws.working_files().empty());
}

// The same for a keyring in a folder the run may not write in.
TEST(LockCli, KeyringInAFolderWithoutWritePermissionEndsWithEight) {
    if (geteuid() == 0) GTEST_SKIP() << "a folder without write permission stops no process run as root";
    LockWorkspace ws;
    ASSERT_EQ(mkdir(ws.path("ro").c_str(), 0700), 0);
    ws.add_fixture("pubring.zuk", "ro/pubring.zuk");
    ASSERT_EQ(chmod(ws.path("ro").c_str(), 0500), 0);
    RunResult r = ws.run({"-ka", "dave.zuk", "ro/pubring.zuk", "+batchmode=on"});
    chmod(ws.path("ro").c_str(), 0700);
    EXPECT_EQ(r.exit_code, 8) << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "Can't make the lock file '")) << r.out << r.err;
    EXPECT_FALSE(has(ws.read("ro/pubring.zuk"), "Dave"));
}

// The dialogues of -kd, -ke, -ks and -kr wait with no lock held: another
// run adds a key meanwhile, and the answers are then applied to the
// keyring as that run left it, both changes kept.
TEST(LockCli, ChangeMadeWhileTheDialogueWaitsIsKept) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> dialogue;  // the last answer waits for the other run
        std::string listed;  // in -kvv afterwards
        bool bob_kept;
    } cases[] = {
        {"-kd", {"-kd", "bob"}, {{"(y/N)? ", "n\r"}, {"Disable this key (y/N)? ", "y\r"}},
         "pub- 2048/BFA74DED 2024/03/02 Bob Example <bob@example.org>\n", true},
        {"-ke", {"-ke", "bob", "+secring=none.zuk"}, {{"4=Yes, always.) ? ", "2\r"}},
         "BFA74DED untrusted", true},
        {"-ks", {"-ks", "alice", "-u", "bob"},
         {{"above user ID (y/N)? ", "y\r"}, {"Enter pass phrase: ", "bob pass\r"}},
         "sig       BFA74DED             Bob Example <bob@example.org>\n", true},
        {"-kr", {"-kr", "bob"},
         {{"Are you sure you want this key removed (y/N)? ", "y\r"}, {"from the secret keyring (y/N)? ", "n\r"}},
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockWorkspace ws;
        ws.write("none.zuk", "");  // a secret keyring without Bob's key
        RunResult added;
        bool free_meanwhile = false;
        std::vector<zuktest::PtyStep> steps;
        for (const auto& [expect, send] : c.dialogue) steps.push_back({expect, send});
        zuktest::PtyStep& last = c.name == std::string("-kr") ? steps.front() : steps.back();
        last.meanwhile = [&] {
            free_meanwhile = unlocked(ws.path("pubring.zuk.lock"));
            added = ws.run({"-ka", "dave.zuk", "+batchmode=on", "+lockwait=0"});
        };
        auto r = ws.run_pty(c.args, steps);
        ASSERT_FALSE(r.timed_out) << r.screen;
        EXPECT_TRUE(free_meanwhile);
        EXPECT_EQ(added.exit_code, 0) << added.out << added.err;
        EXPECT_EQ(r.exit_code, 0) << r.screen;
        auto v = ws.run({"-kvv"});
        auto m = ws.run({"-km", "+batchmode=on"});
        const std::string shown = v.out + m.out + m.err;
        if (!c.listed.empty()) {
            EXPECT_TRUE(has(shown, c.listed)) << shown;
        }
        EXPECT_EQ(has(v.out, "Bob Example"), c.bob_kept) << v.out;
        EXPECT_TRUE(has(v.out, "Dave Elsewhere <dave@example.org>")) << v.out;
        EXPECT_TRUE(ws.working_files().empty());
    }
}

// A key that another run removed while -kr waited for its answer is not
// there to remove: the run says so and ends with 67, as when no key
// matched at the start.
TEST(LockCli, KeyRemovedByAnotherRunMeanwhileEndsWith67) {
    LockWorkspace ws;
    RunResult removed;
    auto r = ws.run_pty({"-kr", "bob"}, {{"Are you sure you want this key removed (y/N)? ", "y\r", 0, 0, [&] {
                                              removed = ws.run({"-kr", "bob", "+batchmode=on", "+force=on"});
                                          }}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(removed.exit_code, 0) << removed.out << removed.err;
    EXPECT_EQ(r.exit_code, 67) << r.screen;
    EXPECT_TRUE(has(r.screen, "Key not found in key ring")) << r.screen;
    EXPECT_TRUE(ws.working_files().empty());
}

// -krs asks about each signature and cannot apply its answers to a
// keyring that changed meanwhile: it says so and ends with 8, the other
// run's key kept and the signature still there.
TEST(LockCli, ChoiceThatCannotBeAppliedAgainEndsWithEight) {
    LockWorkspace ws;
    RunResult added;
    auto r = ws.run_pty({"-krs", "bob"}, {{"Remove this signature (y/N)? ", "y\r", 0, 0, [&] {
                                               added = ws.run({"-ka", "dave.zuk", "+batchmode=on"});
                                           }}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(added.exit_code, 0) << added.out << added.err;
    EXPECT_EQ(r.exit_code, 8) << r.screen;
    EXPECT_TRUE(has(r.screen, "was changed by another run while this one waited for an answer.")) << r.screen;
    auto v = ws.run({"-kvv"});
    EXPECT_TRUE(has(v.out, "Dave Elsewhere")) << v.out;
    EXPECT_TRUE(has(v.out, "sig       6FD7EF8D")) << v.out;
    EXPECT_TRUE(ws.working_files().empty());
}

// The approval of a key that is not fully valid, asked for during -e, is
// remembered in the keyring as another run left it while the question
// waited.
TEST(LockCli, ApprovalGivenWhileAnotherRunChangesTheKeyringIsRemembered) {
    LockWorkspace ws;
    ws.add_fixture("carol-revoked.zuk");
    ASSERT_EQ(ws.run({"-ka", "dave.zuk", "+batchmode=on"}).exit_code, 0);
    // A first encryption leaves the seed file, so that the next one asks
    // for no keystrokes.
    ASSERT_EQ(ws.run({"-e", "letter.txt", "alice", "+batchmode=on"}).exit_code, 0);
    ASSERT_EQ(unlink(ws.path("letter.zuk").c_str()), 0);
    RunResult added;
    auto r = ws.run_pty({"-e", "letter.txt", "dave"},
                        {{"Are you sure you want to use this public key (y/N)? ", "y\r", 0, 0, [&] {
                              added = ws.run({"-ka", "carol-revoked.zuk", "+batchmode=on"});
                          }}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(added.exit_code, 0) << added.out << added.err;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(has(ws.read("pubring.zuk"), "Carol Revoked"));
    RunResult again = ws.run({"-e", "letter.txt", "dave", "+batchmode=on", "+force=on"});
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_TRUE(has(again.out + again.err, "But you previously approved using this public key anyway."))
        << again.out << again.err;
}

// A keyring in a folder that takes no new files (shared read-only; here an
// immutable folder, which stops root too) cannot be locked: an approval
// given during -e is then not remembered, and the encryption goes on.
TEST(LockCli, ApprovalForAKeyringThatCannotBeLockedIsNotRememberedAndTheRunGoesOn) {
    LockWorkspace ws;
    ASSERT_EQ(ws.run({"-ka", "dave.zuk", "+batchmode=on"}).exit_code, 0);
    ASSERT_EQ(ws.run({"-e", "letter.txt", "alice", "+batchmode=on"}).exit_code, 0);
    ASSERT_EQ(unlink(ws.path("letter.zuk").c_str()), 0);
    zuktest::ScratchDir shared;
    const std::string ring = shared.file("pubring.zuk");
    zuktest::write_file(ring, ws.read("pubring.zuk"));
    if (zuktest::run_program({"chattr", "+i", shared.path()}).exit_code != 0)
        GTEST_SKIP() << "this file system keeps no immutable folders";
    const std::string before = zuktest::read_file(ring);
    zuktest::RunOptions opts;
    auto r = ws.run_pty({"-e", "letter.txt", "dave", "+pubring=" + ring},
                        {{"Are you sure you want to use this public key (y/N)? ", "y\r"}}, opts);
    zuktest::run_program({"chattr", "-i", shared.path()});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(ws.exists("letter.zuk"));
    EXPECT_TRUE(zuktest::read_file(ring) == before);
    EXPECT_FALSE(zuktest::file_exists(ring + ".lock"));
}

// Key generation locks the secret keyring, then the public one: while it
// waits for the public keyring's lock it holds the secret keyring's.
TEST(LockCli, KeyGenerationLocksTheSecretKeyringFirst) {
    Workspace ws;
    auto held = std::make_unique<HeldLock>(ws.path("pubring.zuk.lock"));
    ASSERT_TRUE(held->locked);
    bool secret_locked = false;
    auto steps = zukcli::keygen_dialogue("Locked <l@example.org>", "locked words");
    steps.push_back({"Waiting for the lock on keyring '", "", 0, 0, [&] {
                         secret_locked = !unlocked(ws.path("secring.zuk.lock"));
                         held->let_go();
                     }});
    steps.push_back({"Key generation completed.", ""});
    auto r = ws.run_pty({"-kg"}, steps);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(secret_locked);
    EXPECT_TRUE(has(r.screen, "Waiting for the lock on keyring '" + ws.path("pubring.zuk") + "'")) << r.screen;
    for (const char* ring : {"pubring.zuk", "secring.zuk"}) EXPECT_TRUE(has(ws.read(ring), "Locked <l@example.org>"));
    held.reset();
    EXPECT_TRUE(ws.working_files().empty());
}

// The owner-trust question of the maintenance pass after -ks waits with no
// lock held; the pass then runs again on the keyring another run changed
// meanwhile, with the answer given, and writes it there.
TEST(LockCli, TrustAnswerIsAppliedToTheKeyringAsChangedMeanwhile) {
    LockWorkspace ws;
    ws.add_fixture("carol-revoked.zuk");
    ASSERT_EQ(ws.run({"-ka", "dave.zuk", "+batchmode=on"}).exit_code, 0);
    RunResult added;
    auto r = ws.run_pty({"-ks", "dave", "-u", "alice"},
                        {{"above user ID (y/N)? ", "y\r"},
                         {"Enter pass phrase: ", "alice pass\r"},
                         {"4=Yes, always.) ? ", "3\r", 0, 0, [&] {
                              added = ws.run({"-ka", "carol-revoked.zuk", "+batchmode=on"});
                          }}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(added.exit_code, 0) << added.out << added.err;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_EQ(count_of(r.screen, "4=Yes, always.) ? "), 1u) << r.screen;
    RunResult m = ws.run({"-km", "+batchmode=on"});
    EXPECT_TRUE(has(m.out + m.err, "B2E7AAED marginal  complete  Dave Elsewhere")) << m.out << m.err;
    EXPECT_TRUE(has(ws.read("pubring.zuk"), "Carol Revoked"));
}

// -ka without batch mode reads the keyring before it takes the lock. When
// another run changed the keyring in between (here the test, holding the
// lock, replaces it as a run would) and nothing was asked, the addition is
// made again under the lock to the keyring as it is.
TEST(LockCli, AdditionIsMadeAgainToAKeyringChangedBeforeTheLock) {
    LockWorkspace ws;
    Workspace other;
    other.add_fixture("pubring.zuk");
    other.add_fixture("carol-revoked.zuk");
    ASSERT_EQ(other.run({"-ka", "carol-revoked.zuk", "+batchmode=on"}).exit_code, 0);
    ws.write("changed.zuk", other.read("pubring.zuk"));
    auto held = std::make_unique<HeldLock>(ws.path("pubring.zuk.lock"));
    ASSERT_TRUE(held->locked);
    auto r = ws.run_pty({"-ka", "dave.zuk"}, {{"Waiting for the lock on keyring '", "", 0, 0,
                                               [&] {
                                                   rename(ws.path("changed.zuk").c_str(), ws.path("pubring.zuk").c_str());
                                                   held->let_go();
                                               }},
                                              {"Do you want to certify any of these keys yourself (y/N)? ", "n\r"}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_TRUE(has(r.screen, "was changed by another run meanwhile: adding again.")) << r.screen;
    const std::string ring = ws.read("pubring.zuk");
    EXPECT_TRUE(has(ring, "Carol Revoked"));
    EXPECT_TRUE(has(ring, "Dave Elsewhere"));
    held.reset();
    EXPECT_TRUE(ws.working_files().empty());
}
