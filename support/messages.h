// The message stream and the translation lookup every user-visible message
// passes through just before it is printed.
#pragma once

#include <cstdio>
#include <string>

namespace zuk {

// Standard error, whatever the output: standard output carries only what
// the user asked to see (the data, listings, help). Written unbuffered
// through a stream that drops the bell byte when standard error is not a
// terminal (a log file holds none) and notes whether the last message
// ended its line. A listing or a paged output may set another stream for a
// while; nullptr gives standard error back.
FILE* msg_stream();
void set_msg_stream(FILE* stream);
// Standard output for a listing, with the message stream's rule for bell
// bytes; buffered, the listing flushes it when it ends.
FILE* listing_stream();
// The descriptor of the message stream, for the writes of a signal handler.
int msg_fd();
// Standard error as the message stream again, nothing written on it yet
// (the start of a run).
void reset_msg_stream();
// Ends the run's messages: when the last one written to standard error did
// not end with a line feed (a question answered from a file, filter mode's
// last message), one is written, so that the shell's prompt starts a line.
// Safe in a signal handler.
void finish_message_line();
// The line standard error stands on, when its last message did not end it
// (a question waiting for its answer): at most its first 256 bytes.
std::string unfinished_error_line();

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

// While on, drops every message the calling thread writes (msg, msg_raw
// and err_msg): for a step done again that was told already, and for a
// worker thread, so that the message stream, the translations and the
// order of what the user reads stay the main thread's.
void silence_messages_on_this_thread(bool on);

// "Just a moment..." on the message stream, flushed so that it shows at
// once: said before a step that keeps the user waiting.
void say_just_a_moment();

}  // namespace zuk
