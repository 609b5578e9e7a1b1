// The pipe between a pushing stage on its own thread and the stages that
// read its bytes as a stream.
#include "support/byte_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "support/messages.h"
#include "support/secret_buffer.h"
#include "support/stream_buffer.h"
#include "support/threads.h"

namespace zuk {

namespace {

// The pushing stage's bytes gathered into large writes: it may push a
// line at a time, and a system call for each would cost more than the
// work. The bytes may be plaintext: the buffer wipes itself.
constexpr size_t PIPE_WRITE = 256 * 1024;
// The pipe's own buffer, when the system allows it, so that the two sides
// wait for each other less often.
constexpr int PIPE_SIZE = 1 << 20;

struct pipe_writer {
    int fd;
    SecretBuffer buffer{PIPE_WRITE};
    size_t used = 0;
};

int write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return BYTES_WRITE_FAILED;
        p += put;
        n -= size_t(put);
    }
    return BYTES_OK;
}

int flush_writer(pipe_writer& w) {
    int status = write_all(w.fd, w.buffer.data(), w.used);
    w.used = 0;
    return status;
}

int pipe_put(void* ctx, const uint8_t* p, size_t n) {
    pipe_writer& w = *static_cast<pipe_writer*>(ctx);
    while (n > 0) {
        if (w.used == w.buffer.size() && flush_writer(w) != BYTES_OK) return BYTES_WRITE_FAILED;
        size_t take = std::min(n, w.buffer.size() - w.used);
        std::memcpy(w.buffer.data() + w.used, p, take);
        w.used += take;
        p += take;
        n -= take;
    }
    return BYTES_OK;
}

int pipe_flush(void* ctx) { return flush_writer(*static_cast<pipe_writer*>(ctx)); }

}  // namespace

byte_pipe::~byte_pipe() {
    if (stream || worker.joinable()) finish_byte_pipe(*this);
}

int start_byte_pipe(byte_pipe& pipe, std::function<int(const byte_sink&)> push) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    pipe.stream = stage_stream(fdopen(fds[0], "rb"));
    if (!pipe.stream) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    pipe.write_fd = fds[1];
    fcntl(fds[1], F_SETPIPE_SZ, PIPE_SIZE);  // a smaller pipe works too
    try {
        SignalsBlocked blocked;  // the thread starts with every signal blocked
        pipe.worker = std::thread([&pipe, push = std::move(push)] {
            silence_messages_on_this_thread(true);
            pipe_writer writer{pipe.write_fd};
            pipe.result = push({pipe_put, pipe_flush, &writer});
            // What the stage did not flush itself goes too.
            if (flush_writer(writer) != BYTES_OK && pipe.result == 0) pipe.result = BYTES_WRITE_FAILED;
            ::close(pipe.write_fd);
        });
    } catch (const std::system_error&) {
        stage_close(pipe.stream);
        pipe.stream = nullptr;
        ::close(pipe.write_fd);
        return -1;
    }
    return 0;
}

int finish_byte_pipe(byte_pipe& pipe) {
    if (pipe.stream) {
        // The rest is read, not refused: the thread must end as it would
        // over a file whose end nobody reads.
        SecretBuffer rest(PASS_ON_PIECE);
        while (fread(rest.data(), 1, rest.size(), pipe.stream) > 0) {
        }
        stage_close(pipe.stream);
        pipe.stream = nullptr;
    }
    if (pipe.worker.joinable()) pipe.worker.join();
    return pipe.result;
}

}  // namespace zuk
