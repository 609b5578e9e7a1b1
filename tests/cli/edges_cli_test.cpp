// Odd inputs and keyrings through the real binary: inputs that are no
// regular files, keyrings reached through symbolic links, keys and
// certificates that must not be taken as they come, and the messages that
// must name the real fault. Each case checks the message, the exit code,
// the files left behind and the keyrings byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_helpers.h"

using namespace zuktest;
using namespace zukcli;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads the stored original directly, so that tests can compare a workspace file with it byte for
// byte after zuk has rewritten the workspace's copy.
std::string fixture(const std::string& name) { return read_file(vector_path(name)); }

// One run of a table: its arguments (after "+batchmode"), the exit code
// expected and a message (the one expected, or one that must not appear).
struct CommandCase {
    // Names the table row in failure output, since several rows run through the same assertions.
    const char* label;
    // Holds the arguments without "+batchmode"; the loops over the tables pass them through
    // batch(), which puts it in front.
    std::vector<std::string> args;
    int exit_code;
    // Its meaning depends on the table: the file name refused in InputsWithoutFileDataAreRefused,
    // the text expected in KeysOfTheWrongKindStayOutOfKeyrings, and the text that must be absent
    // in FullDiskSaysDiskFull.
    const char* message;
};

// Turns {"-ka", "bob.zuk"} into {"+batchmode", "-ka", "bob.zuk"}. The argument order of the table
// row is kept.
std::vector<std::string> batch(const std::vector<std::string>& args) {
    std::vector<std::string> all{"+batchmode"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// ---------------------------------------------------------------------------
// Inputs that are not regular files.

TEST(EdgesCliTest, FifoInputIsReadOnceAsAStream) {
    Workspace ws;
    ws.add_fixture("plain.txt", "letter.txt");
    // The FIFO is made once and reused by all three parts. Each run drains it, so feed_fifo has to
    // supply it again before the next run.
    ASSERT_EQ(mkfifo(ws.path("pipe").c_str(), 0600), 0);

    // Sending: the stages see the FIFO's data once, through a working file.
    feed_fifo(ws.path("letter.txt"), ws.path("pipe"));
    RunOptions opts;
    // Opening a drained FIFO for a second reading blocks until another writer comes. The 20 second
    // limit is there so that a run which reads its input twice shows up as a failure instead of
    // hanging the suite.
    opts.timeout_ms = 20000;
    RunResult r = ws.run({"+batchmode", "-c", "pipe", "-zsecret words", "-o", "sent.zuk"}, opts);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = ws.run({"+batchmode", "sent.zuk", "-zsecret words", "-o", "back.txt"}, opts);
    // The round trip is judged by content: if decryption fails, back.txt does not match the letter
    // and the run's output is printed.
    EXPECT_EQ(ws.read("back.txt"), ws.read("letter.txt")) << r.out << r.err;

    // Receiving: armor is found and stripped from the same single reading.
    feed_fifo(vector_path("conv.asc"), ws.path("pipe"));
    r = ws.run({"+batchmode", "pipe", "-zsecret words", "-o", "conv.txt"}, opts);
    EXPECT_TRUE(has(r.err, "Plaintext filename: conv.txt")) << r.out << r.err;
    EXPECT_EQ(ws.read("conv.txt"), fixture("plain.txt"));

    // Adding armored keys (a process substitution is such a FIFO).
    feed_fifo(vector_path("alice.asc"), ws.path("pipe"));
    // ring.zuk does not exist yet, so Alice's key has to be counted as new and the keyring is
    // created from what came through the FIFO.
    r = ws.run({"+batchmode", "-ka", "pipe", "ring.zuk"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "1 new key(s)")) << r.err;
    EXPECT_TRUE(ws.working_files().empty());
}

// /dev/zero has no end and a directory has no bytes to read, so the refusal has to come from the
// kind of file and not from a failed or endless reading. The same wording is expected for sending,
// receiving and adding keys, while the exit code depends on the operation: 2 or 11.
TEST(EdgesCliTest, InputsWithoutFileDataAreRefused) {
    const CommandCase cases[] = {  // message: the name refused
        {"device, conventional", {"-c", "/dev/zero", "-zsecret words"}, 2, "/dev/zero"},
        {"device, armor", {"-a", "/dev/zero"}, 2, "/dev/zero"},
        {"directory, send", {"-c", "folder", "-zsecret words"}, 2, "folder"},
        {"directory, receive", {"folder.x"}, 2, "folder.x"},
        {"directory, key file", {"-ka", "folder.x"}, 11, "folder.x"},  // as a key file that is missing
    };
    for (const CommandCase& c : cases) {
        // A new workspace for each row keeps anything one run leaves behind from affecting the
        // directory listing of the next.
        Workspace ws;
        ASSERT_EQ(mkdir(ws.path("folder").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(ws.path("folder.x").c_str(), 0700), 0);
        RunResult r = ws.run(batch(c.args));
        EXPECT_EQ(r.exit_code, c.exit_code) << c.label << r.out << r.err;
        EXPECT_TRUE(has(r.out + r.err, std::string("Error: '") + c.message + "' is not a regular file."))
            << c.label << r.out << r.err;
        EXPECT_FALSE(has(r.out + r.err, "too large")) << c.label;
        // The two folders made above are the complete listing expected, so a partial output or a
        // working file also fails here.
        EXPECT_EQ(ws.dir.list(), (std::vector<std::string>{"folder", "folder.x"})) << c.label;
    }
}

// ---------------------------------------------------------------------------
// Keyrings reached through symbolic links (a dotfiles folder).

bool is_link(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and report the target. A path
    // that does not exist gives false, and a link whose target is missing still gives true.
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(EdgesCliTest, LinkedKeyringsAreReplacedAtTheirTargets) {
    Workspace ws;
    ASSERT_EQ(mkdir(ws.path("dots").c_str(), 0700), 0);
    ws.add_fixture("pubring.zuk", "dots/pubring.zuk");
    ws.add_fixture("secring.zuk", "dots/secring.zuk");
    ws.add_fixture("carol-revoked.zuk");
    // One link is relative and the other absolute, so both forms are covered. The relative target
    // counts from the folder that holds the link, not from the current directory of the process
    // that follows it.
    ASSERT_EQ(symlink("dots/pubring.zuk", ws.path("pubring.zuk").c_str()), 0);
    ASSERT_EQ(symlink(ws.path("dots/secring.zuk").c_str(), ws.path("secring.zuk").c_str()), 0);

    // This run changes the public keyring and the next one the secret keyring, so each ring is
    // rewritten exactly once before the checks. The backup can then be compared with the original
    // fixture.
    RunResult r = ws.run({"+batchmode", "-ka", "carol-revoked.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = ws.run({"+batchmode", "+force", "-kr", "bob", "secring.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    for (const char* ring : {"pubring", "secring"}) {
        SCOPED_TRACE(ring);
        EXPECT_TRUE(is_link(ws.path(std::string(ring) + ".zuk")));
        // The backup belongs beside the target in dots and must equal the ring as it was before
        // the change; the last check in this loop makes sure that none was put beside the link.
        EXPECT_EQ(ws.read(std::string("dots/") + ring + ".bak"), fixture(std::string(ring) + ".zuk"));
        EXPECT_NE(ws.read(std::string("dots/") + ring + ".zuk"), fixture(std::string(ring) + ".zuk"));
        EXPECT_FALSE(ws.exists(std::string(ring) + ".bak"));
    }
    EXPECT_TRUE(has(ws.run({"-kv"}).out, "Carol Revoked"));
    EXPECT_FALSE(has(ws.run({"-kv", "secring.zuk"}).out, "Bob Example"));

    // A key extracted into a linked keyring is appended at the target.
    ws.add_fixture("pubring.zuk", "dots/friends.zuk");
    ASSERT_EQ(symlink("dots/friends.zuk", ws.path("friends.zuk").c_str()), 0);
    r = ws.run({"+batchmode", "-kx", "carol", "friends.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(is_link(ws.path("friends.zuk")));
    EXPECT_TRUE(has(ws.read("dots/friends.zuk"), "Carol Revoked"));
    EXPECT_TRUE(ws.working_files().empty());
}

// Both links dangle at the start because dots is empty. Key generation has to create the files the
// links point to; replacing the links with plain files would fail the is_link checks.
TEST(EdgesCliTest, KeyGenerationFillsLinksToKeyringsYetToBeMade) {
    Workspace ws;
    ASSERT_EQ(mkdir(ws.path("dots").c_str(), 0700), 0);
    ASSERT_EQ(symlink("dots/pubring.zuk", ws.path("pubring.zuk").c_str()), 0);
    ASSERT_EQ(symlink("dots/secring.zuk", ws.path("secring.zuk").c_str()), 0);
    auto steps = zukcli::keygen_dialogue("Linked <l@example.org>", "linked words");
    // A last step with an empty reply waits for the completion message without typing anything
    // more.
    steps.push_back({"Key generation completed.", ""});
    PtyResult r = ws.run_pty({"-kg"}, steps);
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    for (const char* ring : {"pubring.zuk", "secring.zuk"}) {
        EXPECT_TRUE(is_link(ws.path(ring))) << ring;
        EXPECT_TRUE(has(ws.read(std::string("dots/") + ring), "Linked <l@example.org>")) << ring;
    }
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(EdgesCliTest, KeysTypedOnAfterTheBeepAnswerNoLaterQuestion) {
    Workspace ws;
    ws.add_fixture("plain.txt");
    // An output file that already exists is what makes zuk ask the overwrite question. Its content
    // is compared at the end to show that the answer "n" was the one taken.
    ws.write("plain.zuk", "an older output");
    std::string keys;  // more than the dialogue needs, never three alike in a row
    // Since 7 and 36 have no common factor, the index passes through all 36 characters before it
    // repeats: 0, 7, 14, 21 give q, i, g, c. The letter y is among them (i = 11 gives index 5), so
    // surplus keys that leaked into the overwrite question could answer yes.
    for (int i = 0; i < 600; i++) keys.push_back("qwertyuiopasdfghjklzxcvbnm1234567890"[(i * 7) % 36]);
    PtyResult r = ws.run_pty({"-c", "plain.txt", "-zsecret words"},
                             {{"until you hear the beep:", keys + "\r"},
                              {"Overwrite (y/N)? ", "n\r"},
                              {"Enter new file name:", "other.zuk\r"},
                              {"Ciphertext file: other.zuk", ""}});
    ASSERT_FALSE(r.timed_out) << r.screen;
    EXPECT_EQ(r.exit_code, 0) << r.screen;
    EXPECT_EQ(ws.read("plain.zuk"), "an older output");
    // Besides the two files prepared here, the run may leave the new ciphertext and the seed file,
    // and nothing else.
    EXPECT_EQ(ws.dir.list(), (std::vector<std::string>{"other.zuk", "plain.txt", "plain.zuk", "randseed.bin"}));
}

// ---------------------------------------------------------------------------
// Keys and the certificates that come with them.

// Where the packet at pos ends (old-format length field of 1, 2 or 4 bytes).
size_t packet_end(const std::string& bytes, size_t pos) {
    // The low two bits of the first byte select the length field: 0, 1 and 2 stand for 1, 2 and 4
    // bytes. The value 3 means an indeterminate length in this format and is not handled, so
    // callers pass packets with a stated length.
    const int size = 1 << (uint8_t(bytes[pos]) & 3);
    size_t len = 0;
    // The length is big-endian. For the bytes 99 01 0D at position 0, size is 2 and len becomes 1
    // and then 269, so the packet ends at 1 + 2 + 269 = 272. The uint8_t casts keep bytes from
    // 0x80 up from being sign-extended.
    for (int i = 1; i <= size; i++) len = len << 8 | uint8_t(bytes[pos + size_t(i)]);
    return pos + 1 + size_t(size) + len;
}

std::string user_id_packet(const std::string& text) {
    return std::string("\xB4", 1) + char(text.size()) + text;
}

// The files of a workspace with their contents, to compare before and after.
std::map<std::string, std::string> snapshot(const Workspace& ws) {
    std::map<std::string, std::string> files;
    for (const auto& name : ws.dir.list()) files[name] = ws.read(name);
    return files;
}

TEST(EdgesCliTest, UpdatedKeyKeepsItsPrimaryUserIdFirst) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    // The extra user ID comes last in the key file, after the user ID that the ring already holds.
    // Bob's key is in the keyring beforehand, so this is a merge into an existing key and the new
    // ID must be listed below the old one.
    ws.write("bob-new.zuk", fixture("bob.zuk") + user_id_packet("Bob at Home <bob@home.example>"));
    RunResult r = ws.run({"+batchmode", "-ka", "bob-new.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "1 new user ID(s)")) << r.err;
    r = ws.run({"-kv", "bob"});
    EXPECT_TRUE(has(r.out, "pub  2048/BFA74DED 2024/03/02 Bob Example <bob@example.org>\n"
                           "                              Bob at Home <bob@home.example>\n"))
        << r.out;
}

TEST(EdgesCliTest, KeysOfTheWrongKindStayOutOfKeyrings) {
    const CommandCase cases[] = {
        {"add secret keys to the public keyring", {"-ka", "secring.zuk", "pubring.zuk"}, 12,
         "Key file 'secring.zuk' holds a secret key: it cannot be added to the public keyring 'pubring.zuk'."},
        {"add secret keys to a new public keyring", {"-ka", "secring.zuk", "other/pubring.zuk"}, 12,
         "it cannot be added to the public keyring 'other/pubring.zuk'."},
        {"add public keys to the secret keyring", {"-ka", "alice.zuk", "secring.zuk"}, 12,
         "Key file 'alice.zuk' holds a public key: it cannot be added to the secret keyring 'secring.zuk'."},
        {"extract a secret key into a public keyring", {"-kx", "bob", "alice-ring.zuk", "secring.zuk"}, 13,
         "Key ring 'alice-ring.zuk' holds public keys: a secret key cannot be added to it."},
    };
    for (const CommandCase& c : cases) {
        Workspace ws;
        ws.add_fixture("pubring.zuk");
        ws.add_fixture("secring.zuk");
        ws.add_fixture("alice.zuk");
        ASSERT_EQ(mkdir(ws.path("other").c_str(), 0700), 0);
        // A public keyring without Bob, trust packets and all.
        const std::string ring = fixture("pubring.zuk");
        // The first three bytes of bob.zuk mark where Bob's block starts, and the ring is cut
        // there. This relies on Alice's key, which precedes his, not beginning with the same three
        // bytes; otherwise the cut would come out empty.
        ws.write("alice-ring.zuk", ring.substr(0, ring.find(fixture("bob.zuk").substr(0, 3))));
        // Taken after all the files are in place, so that the comparison below covers the
        // keyrings, the key files and any file the refused command might add.
        auto before = snapshot(ws);
        RunResult r = ws.run(batch(c.args));
        EXPECT_EQ(r.exit_code, c.exit_code) << c.label << r.out << r.err;
        EXPECT_TRUE(has(r.out + r.err, c.message)) << c.label << r.out << r.err;
        EXPECT_FALSE(has(r.out + r.err, "No keys found")) << c.label;
        EXPECT_EQ(snapshot(ws), before) << c.label;
        // This is the target of the second row, a keyring that does not exist beforehand: the
        // refusal has to come before an empty one is created.
        EXPECT_FALSE(ws.exists("other/pubring.zuk")) << c.label;
    }
}

TEST(EdgesCliTest, KeyExtractedIntoAKeyringKeepsItUsable) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    const std::string ring = fixture("pubring.zuk");
    const std::string alice_ring = ring.substr(0, ring.find(fixture("bob.zuk").substr(0, 3)));
    ws.write("friends.zuk", alice_ring);
    RunResult r = ws.run({"+batchmode", "-kx", "bob", "friends.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Bob's block as a keyring holds it: the trust packets of a new key.
    EXPECT_EQ(ws.read("friends.zuk").substr(0, alice_ring.size()), alice_ring);
    const std::string bob = fixture("bob.zuk");
    // A trust packet of one byte with value 0. The explicit length 3 is needed because the string
    // contains a zero byte, at which the constructor for plain C strings would stop.
    const std::string trust0("\xB0\x01\x00", 3);
    // uid is where the key packet ends and the user ID starts, sig where the user ID ends and the
    // signature starts. The expected block has a trust packet after each of these three parts,
    // which makes it 9 bytes longer than bob.zuk.
    size_t uid = packet_end(bob, 0), sig = packet_end(bob, uid);
    EXPECT_EQ(ws.read("friends.zuk").substr(alice_ring.size()),
              bob.substr(0, uid) + trust0 + bob.substr(uid, sig - uid) + trust0 + bob.substr(sig) + trust0);
    // The commands share one friends.zuk and run in this order. Removing Bob goes last because the
    // earlier commands are meant to work on the ring with his key still in it.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"-km", "friends.zuk"}, {"-kc", "friends.zuk"}, {"-ka", "pubring.zuk", "friends.zuk"},
          {"+force", "-kr", "bob", "friends.zuk"}}) {
        r = ws.run(batch(command));
        EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(command) << r.out << r.err;
        EXPECT_FALSE(has(r.out + r.err, "is not a public keyring")) << testing::PrintToString(command);
    }
}

TEST(EdgesCliTest, CompromiseCertificateOfANewKeyMustVerify) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    const std::string carol = fixture("carol-revoked.zuk");
    // In this file the certificate sits between the key packet and the user ID, so cert is both
    // the end of the key and the start of the certificate, and uid is the end of the certificate.
    const size_t cert = packet_end(carol, 0), uid = packet_end(carol, cert);
    std::string forged = carol;
    // One bit changes in the third byte from the certificate's end. All lengths stay as they were,
    // so the file still parses and the certificate can be rejected solely because its signature
    // does not verify.
    forged[uid - 3] = char(forged[uid - 3] ^ 0x40);  // inside the certificate's signature
    ws.write("forged.zuk", forged);
    ws.write("carol.zuk", carol);

    RunResult r = ws.run({"+batchmode", "-ka", "forged.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "WARNING:  File 'forged.zuk' contains bad revocation certificate.")) << r.err;
    EXPECT_FALSE(has(r.err, "Key has been revoked.")) << r.err;
    // The key itself is accepted, as the exit code 0 shows; the certificate's bytes must be absent
    // from the ring, and the listing must not call the key revoked.
    EXPECT_EQ(ws.read("pubring.zuk").find(forged.substr(cert, uid - cert)), std::string::npos);
    EXPECT_FALSE(has(ws.run({"-kv", "carol"}).out, "revoked"));

    // The real certificate still arrives later and is merged.
    r = ws.run({"+batchmode", "-ka", "carol.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Carol's key is already in the ring from the first run, so the certificate is the part that
    // is new.
    EXPECT_TRUE(has(r.err, "1 new revocation(s)")) << r.err;
    EXPECT_NE(ws.read("pubring.zuk").find(carol.substr(cert, uid - cert)), std::string::npos);
}

TEST(EdgesCliTest, NewKeyWhoseSelfCertificationFailsIsRefused) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
    // Bob signs his own user ID here, which provides the self-certification that the damage below
    // is to invalidate. The key is then extracted to a file so that the bytes can be altered
    // outside the keyring.
    RunResult r = ws.run({"+batchmode", "-ks", "bob", "-u", "bob", "-zbob pass"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = ws.run({"+batchmode", "-kx", "bob", "bob-self.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string damaged = ws.read("bob-self.zuk");
    damaged[20] = char(damaged[20] ^ 0x01);  // high in the modulus: the key ID stays
    ws.write("damaged.zuk", damaged);
    // Written before the snapshot is taken, since the snapshot compares all listed files and a
    // later addition would look like a change made by zuk.
    ws.write("clean.zuk", ws.read("bob-self.zuk"));

    ws.write("ring.zuk", fixture("alice.zuk"));
    auto before = snapshot(ws);
    r = ws.run({"+batchmode", "-ka", "damaged.zuk", "ring.zuk"});
    EXPECT_EQ(r.exit_code, 12) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "Key ID BFA74DED: its own signature on user ID \"Bob Example <bob@example.org>\" "
                           "does not verify.\nThe key was damaged or forged.  It will not be added to the key ring."))
        << r.out;
    EXPECT_EQ(snapshot(ws), before);

    r = ws.run({"+batchmode", "-ka", "clean.zuk", "ring.zuk"});  // the sound key is taken
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "1 new key(s)")) << r.err;
}

// ---------------------------------------------------------------------------
// Messages that must name the real fault.

TEST(EdgesCliTest, WrongPassPhraseIsNotAMissingKey) {
    Workspace ws;
    ws.add_fixture("secring.zuk");
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("to-alice.zuk");
    RunResult r = ws.run({"+batchmode", "to-alice.zuk", "-zwrong words", "-o", "out.bin"});
    // The exit code is 31 both for a wrong pass phrase and for a missing secret key, so the two
    // faults can be told apart by the message alone.
    EXPECT_EQ(r.exit_code, 31) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "Error:  Bad pass phrase.")) << r.err;
    EXPECT_FALSE(has(r.err, "You do not have the secret key")) << r.err;
    EXPECT_FALSE(ws.exists("out.bin"));

    // Without Alice's secret key the message is the missing key's.
    r = ws.run({"+batchmode", "+force", "-kr", "alice", "secring.zuk"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = ws.run({"+batchmode", "to-alice.zuk", "-zwrong words", "-o", "out.bin"});
    EXPECT_EQ(r.exit_code, 31) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "You do not have the secret key needed to decrypt this file.")) << r.err;
    EXPECT_TRUE(ws.working_files().empty());
}

TEST(EdgesCliTest, RevokedRecipientIsRefusedOnce) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("carol-revoked.zuk");
    ws.add_fixture("plain.txt");
    ASSERT_EQ(ws.run({"+batchmode", "-ka", "carol-revoked.zuk"}).exit_code, 0);
    ws.write("randseed.bin", std::string(24, 'S'));  // no keystrokes needed for the session key
    // Read after Carol's key has been added, so the comparison at the end shows that the refused
    // encryption left the ring alone.
    const std::string ring = ws.read("pubring.zuk");
    // A console that answers nothing: a prompt for a key file would show.
    PtyResult p = ws.run_pty({"-e", "plain.txt", "carol"}, {{"Encryption error", ""}});
    EXPECT_EQ(p.exit_code, 21) << p.screen;
    EXPECT_TRUE(has(p.screen, "Sorry, this key has been revoked by its owner.")) << p.screen;
    EXPECT_FALSE(has(p.screen, "not found")) << p.screen;
    EXPECT_FALSE(has(p.screen, "Enter public key filename")) << p.screen;
    EXPECT_FALSE(has(p.screen, "Cannot find the public key")) << p.screen;
    EXPECT_FALSE(ws.exists("plain.zuk"));
    EXPECT_EQ(ws.read("pubring.zuk"), ring);
    EXPECT_TRUE(ws.working_files().empty());
}

// Runs zuk in a small file system of its own that is full but for the
// files given, through a mount namespace: false when this machine does not
// let the test mount one (the caller then skips).
struct FullDiskRun {
    // Remains -1 when the run could not take place; otherwise it is the status that the script
    // wrote to the file rc.
    int exit_code = -1;
    std::string out;
    std::vector<std::string> files;  // what the run left in the file system
    std::map<std::string, std::string> after;  // the given files' contents afterwards
};

bool run_on_full_disk(const Workspace& ws, const std::vector<std::string>& names,
                      const std::vector<std::string>& args, FullDiskRun& result) {
    // mnt is where the small file system is mounted; out lies outside it, so the script can still
    // record output, status and listing while the disk is full.
    ScratchDir mnt, out;
    // Paths, names and arguments are put between single quotes in the script, so none of them may
    // contain a single quote.
    std::string script = "mount -t tmpfs -o size=4m tmpfs '" + mnt.path() + "' || exit 99\n"
                         "cd '" + mnt.path() + "' || exit 99\n";
    // The given files are copied before the filler is written, while there is still room for them.
    for (const auto& name : names) script += "cp '" + ws.path(name) + "' .\n";
    // cat writes zeros until the 4 MB are used up, and its error message is discarded. ZUKPATH=.
    // makes zuk work with the keyrings copied into the full file system instead of those in the
    // workspace.
    script += "cat /dev/zero > filler 2>/dev/null\nZUKPATH=. '" ZUK_BINARY_PATH "'";
    for (const auto& a : args) script += " '" + a + "'";
    // The status has to be saved right after zuk, before another command replaces $?. The filler
    // is removed before the listing so that it does not appear among the files left.
    script += " > '" + out.file("out") + "' 2>&1 < /dev/null\necho $? > '" + out.file("rc") + "'\n"
              "rm filler\nls -A > '" + out.file("ls") + "'\n";
    for (const auto& name : names) script += "cp '" + name + "' '" + out.file(name) + "'\n";
    write_file(out.file("run.sh"), script);
    // unshare -m gives the script its own mount namespace, so the mount is not seen by the rest of
    // the system and goes away when the script ends.
    std::string cmd = "unshare -m sh '" + out.file("run.sh") + "' > /dev/null 2>&1";
    // Status 99 from the script, or a failing unshare, ends here with false. The rc file is
    // checked as well because it exists only if the script got past the run of zuk.
    if (std::system(cmd.c_str()) != 0 || !file_exists(out.file("rc"))) return false;
    result.exit_code = std::stoi(read_file(out.file("rc")));
    result.out = read_file(out.file("out"));
    result.files = split_lines(read_file(out.file("ls")));
    for (const auto& name : names) result.after[name] = read_file(out.file(name));
    return true;
}

TEST(EdgesCliTest, FullDiskSaysDiskFull) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
    ws.add_fixture("bob.zuk");
    ws.add_fixture("bob.asc");
    std::string big(300000, '\0');
    // Takes bits 13 to 20 of the product as the byte: i = 1 gives 0x9E3779B1 >> 13 = 0x4F1BB, of
    // which 0xBB is kept. The data is the same on each run, which a random source would not
    // ensure.
    for (size_t i = 0; i < big.size(); i++) big[i] = char((i * 2654435761u) >> 13);  // compresses little
    ws.write("big.bin", big);
    // The ciphertexts are made here, on a disk with room, so that in the table below decryption is
    // the step that runs out of space.
    ASSERT_EQ(ws.run({"+batchmode", "-e", "big.bin", "alice", "-o", "big-alice.zuk"}).exit_code, 0);
    ASSERT_EQ(ws.run({"+batchmode", "-c", "big.bin", "-zsecret words", "-o", "big-conv.zuk"}).exit_code, 0);
    // Bob has to be gone from the public keyring, or adding bob.zuk would find nothing new and
    // would not need to write the ring.
    ASSERT_EQ(ws.run({"+batchmode", "+force", "-kr", "bob"}).exit_code, 0);
    std::string text;
    for (int i = 0; text.size() < 600000; i++) text += "line " + std::to_string(i * 7919) + " of the note\n";
    ws.write("note.txt", text);

    const CommandCase cases[] = {  // message: the one that would be wrong
        {"public-key decryption", {"big-alice.zuk", "-zalice pass", "-o", "out.bin"}, 31, "corrupted"},
        {"conventional decryption", {"big-conv.zuk", "-zsecret words", "-o", "out.bin"}, 32, "Bad pass phrase"},
        {"adding a key", {"-ka", "bob.zuk"}, 12, "No keys found"},
        {"adding an armored key", {"-ka", "bob.asc"}, 12, "No keys found"},
        {"signing", {"-s", "big.bin", "-u", "alice", "-zalice pass"}, 23, "Compression/decompression error"},
        {"signing text", {"-st", "note.txt", "-u", "alice", "-zalice pass"}, 23, "Compression/decompression error"},
        {"armoring", {"-a", "note.txt"}, 23, "Compression/decompression error"},
        {"signing uncompressed", {"-s", "big.bin", "-u", "alice", "-zalice pass", "+compress=off"}, 20,
         "Compression/decompression error"},
        {"encryption", {"-e", "note.txt", "alice"}, 21, "Compression/decompression error"},
    };
    const std::vector<std::string> names{"pubring.zuk", "secring.zuk", "bob.zuk", "bob.asc", "big-alice.zuk",
                                         "big-conv.zuk", "big.bin", "note.txt"};
    // The listing arrives in sorted order, so the expected names are sorted as well. std::sort
    // goes by byte value, which puts '-' before '.', and so big-conv.zuk before big.bin.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.label);
        FullDiskRun r;
        // GTEST_SKIP returns from the test function, so the remaining rows are not tried either
        // once the mount has failed.
        if (!run_on_full_disk(ws, names, batch(c.args), r)) GTEST_SKIP() << "no small file system can be mounted here";
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_TRUE(has(r.out, "\nDisk full.\n")) << r.out;
        EXPECT_FALSE(has(r.out, c.message)) << r.out;
        std::vector<std::string> left = r.files;
        // A run may write the seed file, which is no sign of a failed cleanup, so it is taken out
        // before the exact comparison.
        left.erase(std::remove(left.begin(), left.end(), "randseed.bin"), left.end());
        EXPECT_EQ(left, sorted);  // no output, no working file, no backup
        for (const auto& name : names) EXPECT_EQ(r.after[name], ws.read(name)) << name;
    }
}

// ---------------------------------------------------------------------------
// Armor corner cases: what zuk writes, zuk reads.

TEST(EdgesCliTest, ClearSignedTextWithLoneCarriageReturnsVerifies) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.add_fixture("secring.zuk");
    // Each lone carriage return has to count as a line end. That makes "-dash" and "From here"
    // lines of their own, and both must get the "- " prefix in the signed text.
    ws.write("note.txt", "first \rsecond\n-dash\rFrom here\rlast");
    RunResult r = ws.run({"+batchmode", "+clearsig=on", "-sta", "note.txt", "-u", "alice", "-zalice pass"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(ws.read("note.asc"), "\n\nfirst \nsecond\n- -dash\n- From here\nlast\n-----BEGIN ZUK SIGNATURE"))
        << ws.read("note.asc");
    r = ws.run({"+batchmode", "note.asc", "-o", "back.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "Good signature from user \"Alice Example <alice@example.org>\".")) << r.err;
    // Reading back removes the "- " prefixes and the blank at the end of "first ", and the text
    // ends without a newline, as the input did.
    EXPECT_EQ(ws.read("back.txt"), "first\nsecond\n-dash\nFrom here\nlast");
}

TEST(EdgesCliTest, BlankCommentArmorReadsBack) {
    Workspace ws;
    // The length is given explicitly: three control bytes and the seven characters of " binary"
    // make 10.
    ws.write("data.bin", std::string("\x01\x02\x03 binary", 10));
    // The quotation marks are part of the argument and enclose nothing but blanks and a tab. Such
    // a comment must produce no Comment line at all, so that the armor can be read again.
    RunResult r = ws.run({"+batchmode", "-a", "data.bin", "+comment=\"  \t \""});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(has(ws.read("data.asc"), "Comment")) << ws.read("data.asc");
    r = ws.run({"+batchmode", "data.asc", "-o", "back.bin"});
    EXPECT_TRUE(has(r.err, "Plaintext filename: back.bin")) << r.out << r.err;
    EXPECT_EQ(ws.read("back.bin"), ws.read("data.bin"));
}

TEST(EdgesCliTest, InvalidArmorHeaderLineIsReported) {
    Workspace ws;
    // The header line has no space after the colon, which is the fault the message must quote
    // before it reports the armor as corrupted.
    ws.write("msg.asc", "-----BEGIN ZUK MESSAGE-----\nComment:abc\n\nowFidGV4dA==\n=twTO\n-----END ZUK MESSAGE-----\n");
    RunResult r = ws.run({"+batchmode", "msg.asc"});
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "Invalid ASCII armor header line: \"Comment:abc\"\nASCII armor corrupted.\n")) << r.err;
    EXPECT_EQ(ws.dir.list(), std::vector<std::string>{"msg.asc"});
}

TEST(EdgesCliTest, UnreadableKeyHasNoFingerprintLine) {
    Workspace ws;
    std::string alice = fixture("alice.zuk");
    // The packet starts with a header byte and two length bytes, so index 3 is the first byte of
    // its body. The length is untouched, which lets the listing step over this key and go on to
    // Bob's.
    alice[3] = 9;  // a key packet version this system cannot read
    ws.write("keys.zuk", alice + fixture("bob.zuk"));
    RunResult r = ws.run({"-kvc", "keys.zuk"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "pub?    0/00000000            Alice Example <alice@example.org>\n"
                           "pub  2048/BFA74DED 2024/03/02 Bob Example <bob@example.org>\n"
                           "            Key fingerprint = 86 15 A7 0F 56 9F F5 32  60 9C E0 9B 81 9D 21 89\n"))
        << r.out;
    // The first and the last occurrence are at the same position, so the line appears once; a
    // fingerprint printed for the unreadable key would separate them.
    EXPECT_EQ(r.out.find("Key fingerprint"), r.out.rfind("Key fingerprint"));  // Bob's only
}

}  // namespace
