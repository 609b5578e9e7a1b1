#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/byte_pipe.h"
#include "support/messages.h"

namespace {

// Pushes `total` bytes of a pattern in pieces of `piece`, then gives `result`.
struct Producer {
    size_t total;
    size_t piece;
    int result;
    int operator()(const zuk::byte_sink& sink) const {
        std::string chunk;
        for (size_t done = 0; done < total; done += chunk.size()) {
            chunk.clear();
            for (size_t i = done; i < total && chunk.size() < piece; ++i) chunk += char('a' + i % 23);
            if (zuk::sink_put(sink, chunk.data(), chunk.size()) != zuk::BYTES_OK) return -99;
        }
        return result;
    }
};

std::string expected(size_t total) {
    std::string s;
    for (size_t i = 0; i < total; ++i) s += char('a' + i % 23);
    return s;
}

TEST(BytePipeTest, ReaderGetsEveryByteInOrderAndTheProducersResult) {
    // Well past the pipe's own buffer, in pieces that do not divide it.
    for (size_t total : {size_t(0), size_t(1), size_t(300000)}) {
        SCOPED_TRACE(total);
        zuk::byte_pipe pipe;
        ASSERT_EQ(zuk::start_byte_pipe(pipe, Producer{total, 4099, 7}), 0);
        std::string got;
        int c;
        while ((c = getc(pipe.stream)) != EOF) got += char(c);
        EXPECT_EQ(zuk::finish_byte_pipe(pipe), 7);
        EXPECT_TRUE(got == expected(total));
    }
}

TEST(BytePipeTest, AReaderThatStopsEarlyDoesNotMakeTheProducerFail) {
    // A stage that stops before the end (a packet shorter than the data) is
    // as a file whose end nobody reads: the producer ends as it would.
    zuk::byte_pipe pipe;
    ASSERT_EQ(zuk::start_byte_pipe(pipe, Producer{1 << 20, 65536, 0}), 0);
    char head[10];
    ASSERT_EQ(fread(head, 1, sizeof head, pipe.stream), sizeof head);
    EXPECT_EQ(zuk::finish_byte_pipe(pipe), 0);
}

TEST(BytePipeTest, TheProducersMessagesAreDropped) {
    // It does again what the main thread told already.
    FILE* log = tmpfile();
    zuk::set_msg_stream(log);
    zuk::byte_pipe pipe;
    ASSERT_EQ(zuk::start_byte_pipe(pipe, [](const zuk::byte_sink&) {
                  zuk::msg("from the thread\n");
                  return 0;
              }),
              0);
    EXPECT_EQ(zuk::finish_byte_pipe(pipe), 0);
    zuk::msg("from the main thread\n");
    zuk::set_msg_stream(nullptr);
    rewind(log);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, log), nullptr);
    EXPECT_STREQ(line, "from the main thread\n");
    fclose(log);
}

}  // namespace
