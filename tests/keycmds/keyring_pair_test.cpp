// Commands that replace both keyrings (key generation, an edit that adds a
// user ID) hold the signals that end a run from the first replacement to
// the second: a SIGTERM sent between them, at the seam the commands call
// there, waits until both keyrings are in place. The test's own SIGTERM
// handler notes when the signal came and what the keyrings held then.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "keycmds/edit_key.h"
#include "keycmds/keyedit_test_util.h"
#include "keycmds/keygen.h"
#include "support/exit.h"
#include "support/settings.h"

using namespace zuk;
using namespace zuktest;

namespace {

struct PairSeamView {
    std::string public_ring;
    off_t public_size_at_seam = -1;
    bool pending_at_seam = false;
    volatile sig_atomic_t delivered = 0;
    off_t public_size_at_delivery = -1;
} seam_view;

off_t size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A SIGTERM sent between the two replacements: held, so still pending.
void raise_term_between_replacements() {
    seam_view.public_size_at_seam = size_of(seam_view.public_ring);
    raise(SIGTERM);
    sigset_t pending;
    sigpending(&pending);
    seam_view.pending_at_seam = sigismember(&pending, SIGTERM) == 1;
}

void note_term(int) {
    seam_view.public_size_at_delivery = size_of(seam_view.public_ring);
    seam_view.delivered = 1;
}

// Runs command with the seam and the noting handler in place -> its status.
template <typename Command>
int run_with_term_at_seam(const std::string& public_ring, Command command) {
    seam_view = PairSeamView{};
    seam_view.public_ring = public_ring;
    struct sigaction note {}, old {};
    note.sa_handler = note_term;
    sigemptyset(&note.sa_mask);
    sigaction(SIGTERM, &note, &old);
    set_keyring_pair_seam(raise_term_between_replacements);
    int status = command();
    set_keyring_pair_seam(nullptr);
    sigaction(SIGTERM, &old, nullptr);
    return status;
}

// The signal waited at the seam and came once the public keyring, which
// changes second, was in place.
void expect_held_until_both_in_place(const std::string& public_ring, off_t public_before) {
    EXPECT_EQ(seam_view.public_size_at_seam, public_before);
    EXPECT_TRUE(seam_view.pending_at_seam);
    ASSERT_TRUE(seam_view.delivered);
    EXPECT_GT(seam_view.public_size_at_delivery, public_before);
    EXPECT_EQ(seam_view.public_size_at_delivery, size_of(public_ring));
}

}  // namespace

TEST(KeyringPairTest, EditAddingAUserIdHoldsASignalUntilBothAreInPlace) {
    FixtureRingsEnv env;
    settings().AUTOSIGN = false;
    add_given_pass("bob pass");
    const off_t public_before = size_of(env.pub());
    MsgCapture cap;
    int status = run_with_term_at_seam(env.pub(), [&] {
        env.keys.type("y\nBob Two <two@x>\nn\nn\n");
        std::string ring = env.pub();
        return edit_key("bob", ring);
    });
    ASSERT_EQ(status, 0) << cap.text();
    expect_held_until_both_in_place(env.pub(), public_before);
}

TEST(KeyringPairTest, KeyGenerationHoldsASignalUntilBothAreInPlace) {
    FixtureRingsEnv env;
    settings().AUTOSIGN = false;
    const off_t public_before = size_of(env.pub());
    MsgCapture cap;
    int status = run_with_term_at_seam(env.pub(), [&] {
        env.keys.type("seam words\nseam words\n");
        return generate_key_pair("512", "", "Seam Person");
    });
    ASSERT_EQ(status, 0) << cap.text();
    expect_held_until_both_in_place(env.pub(), public_before);
    EXPECT_NE(read_file(env.sec()).find("Seam Person"), std::string::npos);
}
