/*
 * Prints messages with a ProgressPause held during the output; msg and msg_raw share one settable
 * stream, while err_msg stays on standard error.
 */
#include "support/messages.h"

#include <cstdarg>

#include "support/progress.h"

namespace zuk {

namespace {
// Null stands for standard error, so set_msg_stream(nullptr) restores that default.
FILE* message_stream = nullptr;
}

FILE* msg_stream() { return message_stream ? message_stream : stderr; }

void set_msg_stream(FILE* stream) { message_stream = stream; }

void msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ProgressPause pause(msg_stream());
    vfprintf(msg_stream(), translate(fmt), ap);
    va_end(ap);
}

void msg_raw(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ProgressPause pause(msg_stream());
    vfprintf(msg_stream(), fmt, ap);
    va_end(ap);
}

void err_msg(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ProgressPause pause(stderr);
    vfprintf(stderr, translate(fmt), ap);
    va_end(ap);
}

}  // namespace zuk
