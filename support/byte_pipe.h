// Bytes that one stage pushes into a sink (the armor reader) read as a
// stream by stages that pull (the packet stages): the pushing stage runs on
// a thread of its own and writes into an operating-system pipe, so that the
// two overlap and no file holds the bytes in between. The thread's signals
// are blocked (the main thread takes the interrupt) and its messages
// dropped: it must do again what the main thread did and told already.
#pragma once

#include <cstdio>
#include <functional>
#include <thread>

#include "support/byte_stream.h"

namespace zuk {

struct byte_pipe {
    FILE* stream = nullptr;  // the bytes as they come, for the reading stages
    int write_fd = -1;
    int result = 0;          // what the pushing stage gave, once finished
    std::thread worker;

    byte_pipe() = default;
    byte_pipe(const byte_pipe&) = delete;
    byte_pipe& operator=(const byte_pipe&) = delete;
    ~byte_pipe();  // finishes the pipe when that was not done
};

// Starts push(sink) on the pipe's thread: 0, or -1 when no pipe or thread
// can be made (nothing started).
int start_byte_pipe(byte_pipe& pipe, std::function<int(const byte_sink&)> push);

// Reads what the reading stages left of the stream (as a file's unread end
// is left), closes it and waits for the thread: what push gave.
int finish_byte_pipe(byte_pipe& pipe);

}  // namespace zuk
