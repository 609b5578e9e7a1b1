// The pipe between a pushing stage on its own thread and the stages that
// read its bytes as a stream.
#include "support/byte_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/messages.h"
#include "support/secret_buffer.h"
#include "support/stream_buffer.h"
#include "support/threads.h"

namespace zuk {

namespace {

int pipe_put(void* ctx, const uint8_t* p, size_t n) {
    const int fd = *static_cast<int*>(ctx);
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return BYTES_WRITE_FAILED;
        p += put;
        n -= size_t(put);
    }
    return BYTES_OK;
}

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
    try {
        SignalsBlocked blocked;  // the thread starts with every signal blocked
        pipe.worker = std::thread([&pipe, push = std::move(push)] {
            silence_messages_on_this_thread(true);
            pipe.result = push({pipe_put, nullptr, &pipe.write_fd});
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
