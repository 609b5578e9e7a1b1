// The message stream and the translation lookup every user-visible message
// passes through just before it is printed.
#pragma once

#include <cstdio>

namespace zuk {

// Standard error until the options are read; then standard output unless the
// run's output itself goes to standard output.
FILE* msg_stream();
void set_msg_stream(FILE* stream);

// The translation of an English message (the message itself when there is
// none), in the local character set. The result stays valid until the next
// call (translations rotate through a few buffers, so a translated argument
// of a translated format survives the format's lookup too).
const char* translate(const char* english);

// printf to the message stream, the format passed through translate first.
void msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf to the message stream untranslated (trace lines and the few
// messages that are never translated).
void msg_raw(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// printf to standard error, translated.
void err_msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zuk
