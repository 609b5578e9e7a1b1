#include "support/status_stream.h"

#include <fcntl.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "support/exit.h"
#include "support/shown_text.h"
#include "support/signal_safe.h"

namespace zuk {

namespace status_detail {
int stream_fd = -1;
}

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

std::mutex write_lock;

void append_field(std::string& line, const StatusField& field) {
    line += ' ';
    switch (field.kind) {
    case StatusField::WORD: line += field.bytes; break;
    case StatusField::NUMBER: line += std::to_string(field.number); break;
    case StatusField::HEX:
        for (unsigned char b : field.bytes) {
            line += HEX_DIGITS[b >> 4];
            line += HEX_DIGITS[b & 15];
        }
        break;
    case StatusField::TEXT: line += colon_escape(field.bytes); break;
    }
}

}  // namespace

int open_status_stream(int fd) {
    int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (flags < 0) return STATUS_STREAM_NOT_WRITABLE;
    int access = flags & O_ACCMODE;
    if (access != O_WRONLY && access != O_RDWR) return STATUS_STREAM_NOT_WRITABLE;
    status_detail::stream_fd = fd;
    return STATUS_STREAM_OK;
}

void reset_status_stream() { status_detail::stream_fd = -1; }

void write_status_line(const char* keyword, std::initializer_list<StatusField> fields) {
    std::string line = STATUS_TAG;
    line += ' ';
    line += keyword;
    for (const StatusField& field : fields) append_field(line, field);
    line += '\n';
    // One write for the whole line (again after a short one), so a reader
    // gets each line whole as it happens; lines from stages on threads of
    // their own wait for each other.
    bool written;
    {
        std::lock_guard<std::mutex> hold(write_lock);
        written = safe_write_bytes(status_detail::stream_fd, line.data(), line.size());
    }
    // The reader closed its end while SIGPIPE is ignored: the run ends as
    // that signal would end it, rather than go on unheard.
    if (!written && errno == EPIPE) end_run_reader_gone();
}

void status_run_end(int code) {
    int fd = status_detail::stream_fd;
    if (fd < 0) return;
    // Formatted here by hand: this may run inside the interrupt handler.
    char line[sizeof STATUS_TAG + 32];
    size_t n = 0;
    for (const char* p = STATUS_TAG; *p; ++p) line[n++] = *p;
    for (const char* p = " RUN_END "; *p; ++p) line[n++] = *p;
    // The code as the parent sees it.
    unsigned v = static_cast<unsigned>(code) & 0xFF;
    if (v >= 100) line[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) line[n++] = static_cast<char>('0' + v / 10 % 10);
    line[n++] = static_cast<char>('0' + v % 10);
    line[n++] = '\n';
    safe_write_bytes(fd, line, n);
}

}  // namespace zuk
