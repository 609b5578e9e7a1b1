/*
 * Checks the classes that tie clean-up to scope: a file handle that closes its stream, a byte
 * buffer that clears what it drops, and a guard that runs a function on leaving. Closing is
 * observed from outside, by asking the system about the descriptor number.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <utility>

#include "common/test_util.h"
#include "support/file_handle.h"
#include "support/scope_guard.h"
#include "support/secret_buffer.h"

namespace {

// The system reuses closed descriptor numbers, so ask before anything else is opened.
bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(FileHandle, ClosesWhenItGoesAndNotWhenReleased) {
    zuktest::ScratchDir dir;
    zuktest::write_file(dir.file("f"), "x");
    int fd = -1;
    {
        zuk::FileHandle f = zuk::open_file(dir.file("f"), "rb");
        ASSERT_TRUE(f);
        fd = fileno(f.get());
        zuk::FileHandle moved = std::move(f);
        EXPECT_FALSE(f);
        EXPECT_TRUE(fd_open(fd));
    }
    EXPECT_FALSE(fd_open(fd));

    FILE* kept = nullptr;
    {
        zuk::FileHandle f = zuk::open_file(dir.file("f"), "rb");
        kept = f.release();
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(fd_open(fileno(kept)));
    std::fclose(kept);

    EXPECT_FALSE(zuk::open_file(dir.file("missing"), "rb"));
}

TEST(FileHandle, CloseReportsOnceAndAssignmentClosesTheOldStream) {
    zuktest::ScratchDir dir;
    zuk::FileHandle a = zuk::open_file(dir.file("a"), "wb");
    int fd = fileno(a.get());
    // The new file is opened before the old stream is closed, so it cannot have received the same
    // number and the check below is reliable.
    a = zuk::open_file(dir.file("b"), "wb");
    EXPECT_FALSE(fd_open(fd));
    ASSERT_EQ(std::fputs("data", a.get()), 1);
    EXPECT_EQ(a.close(), 0);
    EXPECT_EQ(a.close(), 0);  // nothing left open
    EXPECT_EQ(zuktest::read_file(dir.file("b")), "data");
}

TEST(SecretBuffer, ResizeKeepsTheBytesAndWipeClearsThem) {
    zuk::SecretBuffer b(3);
    EXPECT_EQ(b[0] | b[1] | b[2], 0);
    b[0] = 1, b[1] = 2, b[2] = 3;
    b.resize(5000);  // into new storage
    ASSERT_EQ(b.size(), 5000u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[4999], 0);
    // Shrinking must clear the byte cut off, which held 3; otherwise growing again would bring it
    // back.
    b.resize(2);  // in place
    b.resize(3);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(b[2], 0);  // the byte cut off came back cleared

    // The copy has storage of its own, so wiping b leaves it intact.
    zuk::SecretBuffer copy = b;
    b.wipe();
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0] | b[1] | b[2], 0);
    EXPECT_EQ(copy[1], 2);
    EXPECT_EQ(copy.bytes().size(), 3u);
}

TEST(ScopeGuard, RunsOnEveryWayOutUnlessDismissed) {
    int runs = 0;
    auto leave_early = [&](bool early, bool keep) {
        zuk::ScopeGuard undo([&] { runs++; });
        if (early) return;
        if (keep) undo.dismiss();
    };
    // An early return and a normal end each run the guard, which makes two; the dismissed one adds
    // nothing.
    leave_early(true, false);
    leave_early(false, false);
    EXPECT_EQ(runs, 2);
    leave_early(false, true);
    EXPECT_EQ(runs, 2);
}

}  // namespace
