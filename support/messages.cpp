#include "support/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "support/progress.h"
#include "support/signal_safe.h"

namespace zuk {

namespace {

FILE* message_stream = nullptr;  // a stream set for a while; nullptr: standard error

// A stream onto a standard descriptor that drops the bell bytes when the
// descriptor is not a terminal, and notes whether its last byte ended a line.
// Whether the descriptor is a terminal is asked once a run, at its first
// write, not for every write: a listing is written in many pieces and a
// message line in several.
struct TerminalStream {
    int fd;
    int buffering;
    char* buffer;  // null: the C library's choice
    size_t buffer_size;
    FILE* file = nullptr;  // made on first use
    enum { TERMINAL_UNKNOWN, TERMINAL, NOT_TERMINAL } terminal = TERMINAL_UNKNOWN;
    bool line_open = false;
    // The start of the line being written (a question waiting for its
    // answer ends without a line feed).
    char line[256] = {};
    size_t line_len = 0;
};
// A listing of a large keyring runs to tens of megabytes: it goes out in
// writes of 256 KB. The stream lives as long as the process, its buffer too
// (a listing holds nothing secret).
constexpr size_t LISTING_BUFFER = 256 * 1024;
char listing_buffer[LISTING_BUFFER];
TerminalStream error_stream{STDERR_FILENO, _IONBF, nullptr, 0};
TerminalStream listing_out{STDOUT_FILENO, _IOFBF, listing_buffer, LISTING_BUFFER};

bool is_terminal(TerminalStream& ts) {
    if (ts.terminal == TerminalStream::TERMINAL_UNKNOWN)
        ts.terminal = isatty(ts.fd) ? TerminalStream::TERMINAL : TerminalStream::NOT_TERMINAL;
    return ts.terminal == TerminalStream::TERMINAL;
}

// Keeps the start of the line the bytes leave unfinished: only what follows
// their last line feed counts.
void note_line(TerminalStream& ts, const char* bytes, size_t len) {
    if (const void* lf = memrchr(bytes, '\n', len)) {
        size_t after = size_t(static_cast<const char*>(lf) - bytes) + 1;
        ts.line_len = 0;
        bytes += after;
        len -= after;
    }
    size_t take = std::min(len, sizeof ts.line - ts.line_len);
    memcpy(ts.line + ts.line_len, bytes, take);
    ts.line_len += take;
}

ssize_t write_terminal_stream(void* cookie, const char* bytes, size_t size) {
    TerminalStream& ts = *static_cast<TerminalStream*>(cookie);
    // A message said while a listing is written stands after the lines
    // listed so far, where both go to one terminal or file (not from a
    // signal handler, where stdio may be half way through a call).
    if (&ts == &error_stream && listing_out.file && !in_signal_exit()) std::fflush(listing_out.file);
    const bool keep_bells = is_terminal(ts);
    size_t start = 0;
    while (start < size) {
        // The bytes up to the next bell that is dropped, then past it.
        const void* bell = keep_bells ? nullptr : memchr(bytes + start, '\a', size - start);
        size_t end = bell ? size_t(static_cast<const char*>(bell) - bytes) : size;
        if (end > start) {
            if (!safe_write_bytes(ts.fd, bytes + start, end - start)) return -1;
            ts.line_open = bytes[end - 1] != '\n';
            note_line(ts, bytes + start, end - start);
        }
        start = end + 1;
    }
    return static_cast<ssize_t>(size);
}

FILE* terminal_stream(TerminalStream& ts, FILE* fallback) {
    if (!ts.file) {
        cookie_io_functions_t io{};
        io.write = write_terminal_stream;
        ts.file = fopencookie(&ts, "w", io);
        if (ts.file) setvbuf(ts.file, ts.buffer, ts.buffering, ts.buffer_size);
    }
    return ts.file ? ts.file : fallback;
}

// Unbuffered as standard error is: messages and prompts stand on the
// terminal at once, in order with what else is written there.
FILE* standard_error_stream() { return terminal_stream(error_stream, stderr); }

void vprint(FILE* stream, const char* fmt, va_list ap) {
    ProgressPause pause(stream);
    vfprintf(stream, fmt, ap);
}

}  // namespace

FILE* msg_stream() { return message_stream ? message_stream : standard_error_stream(); }

void set_msg_stream(FILE* stream) {
    message_stream = stream == stderr || stream == error_stream.file ? nullptr : stream;
}

int msg_fd() {
    // A listing's stream has no descriptor of its own: messages go to
    // standard error then.
    int fd = message_stream ? fileno(message_stream) : -1;
    return fd >= 0 ? fd : STDERR_FILENO;
}

FILE* listing_stream() {
    std::fflush(stdout);
    return terminal_stream(listing_out, stdout);
}

void reset_msg_stream() {
    message_stream = nullptr;
    // A new run may write to other files or terminals on the same descriptors.
    error_stream.terminal = TerminalStream::TERMINAL_UNKNOWN;
    listing_out.terminal = TerminalStream::TERMINAL_UNKNOWN;
    error_stream.line_open = false;
    error_stream.line_len = 0;
}

std::string unfinished_error_line() {
    return error_stream.line_open ? std::string(error_stream.line, error_stream.line_len) : std::string();
}

void finish_message_line() {
    if (error_stream.line_open) write_terminal_stream(&error_stream, "\n", 1);
}

namespace {

thread_local bool silenced = false;

}  // namespace

void silence_messages_on_this_thread(bool on) { silenced = on; }

void msg(const char* fmt, ...) {
    if (silenced) return;
    va_list ap;
    va_start(ap, fmt);
    vprint(msg_stream(), translate(fmt), ap);
    va_end(ap);
}

void msg_raw(const char* fmt, ...) {
    if (silenced) return;
    va_list ap;
    va_start(ap, fmt);
    vprint(msg_stream(), fmt, ap);
    va_end(ap);
}

void say_just_a_moment() {
    msg("Just a moment...");
    std::fflush(msg_stream());
}

void err_msg(const char* fmt, ...) {
    if (silenced) return;
    va_list ap;
    va_start(ap, fmt);
    vprint(standard_error_stream(), translate(fmt), ap);
    va_end(ap);
}

}  // namespace zuk
