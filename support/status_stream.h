// The status stream: machine-readable lines about what a run does, for a
// program that drives zuk (--status-fd N, or the STATUSFD setting). Each
// line is
//
//     [ZUK] KEYWORD field field ... last
//
// the tag, a keyword in capitals, then fields separated by one space. A
// user ID or file name is always the last field of its line and escaped as
// the colon listing escapes user IDs (':', '\', DEL and bytes below 0x20 as
// "\xNN"), so it may hold spaces but never a line end. Key IDs are all 16
// hex digits, fingerprints all of theirs, dates seconds since 1970.
//
// Nothing else is ever written to the descriptor, and what is written does
// not depend on the message settings (quiet, verbose, batch mode, filter
// mode, the language): lines are never translated or paged. Each line goes
// out with one write(2) as its event happens, so a program reading the
// stream sees where zuk is, also while it waits at a question.
//
// Adding an event: pick a keyword, add a row for it to doc/status.md, and
// call status_line where the event happens, the fields built with the
// helpers below, e.g.
//
//     status_line("KEY_ADDED", {status_key_id(keyid), status_text(userid)});
//
// When no descriptor was given a call costs one test: the fields are only
// descriptions of what to write (pointers and numbers) until the stream is
// on, and nothing is formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace zuk {

// The tag that begins every line.
inline constexpr char STATUS_TAG[] = "[ZUK]";

// The statuses of open_status_stream.
constexpr int STATUS_STREAM_OK = 0;
constexpr int STATUS_STREAM_NOT_WRITABLE = -1;

// Starts writing the stream to fd -> STATUS_STREAM_OK, or
// STATUS_STREAM_NOT_WRITABLE (the stream stays off) when fd is not open
// for writing. Called once the options are read, before the run opens any
// file for writing, so that no file of zuk's own can take the lines.
int open_status_stream(int fd);
// Stops writing the stream; the descriptor is the caller's and stays open.
void reset_status_stream();

namespace status_detail {
extern int stream_fd;  // -1: off
}

// True while lines are written.
inline bool status_stream_on() { return status_detail::stream_fd >= 0; }

// One field of a line: what to write, formatted only when the stream is on.
// The bytes a field points to must live until status_line returns.
struct StatusField {
    enum Kind : uint8_t { WORD, NUMBER, HEX, TEXT };
    Kind kind;
    std::string_view bytes;  // WORD as it stands, HEX as bytes, TEXT escaped
    long long number;        // NUMBER
};

// A word written as it stands: a keyword-like value without blanks.
inline StatusField status_word(std::string_view word) { return {StatusField::WORD, word, 0}; }
// A number in decimal (an exit code, a count, an algorithm byte).
inline StatusField status_number(long long n) { return {StatusField::NUMBER, {}, n}; }
// A date: seconds since 1970.
inline StatusField status_date(uint32_t seconds) { return status_number(seconds); }
// A key ID: its 8 bytes, as key packets store them, in 16 hex digits.
inline StatusField status_key_id(const uint8_t keyid[8]) {
    return {StatusField::HEX, {reinterpret_cast<const char*>(keyid), 8}, 0};
}
// A fingerprint (or any digest) in two hex digits a byte.
inline StatusField status_fingerprint(const uint8_t* bytes, size_t size) {
    return {StatusField::HEX, {reinterpret_cast<const char*>(bytes), size}, 0};
}
// A user ID or file name, escaped; always the last field of its line.
inline StatusField status_text(std::string_view text) { return {StatusField::TEXT, text, 0}; }

// Writes the whole line for the keyword (capitals and '_') and its fields,
// when the stream is on.
void write_status_line(const char* keyword, std::initializer_list<StatusField> fields);
inline void status_line(const char* keyword, std::initializer_list<StatusField> fields = {}) {
    if (status_stream_on()) write_status_line(keyword, fields);
}

// "RUN_END code": the last line of every run that opened the stream.
// Allocates nothing and calls only write(2), so exitZUK may write it from
// the interrupt handler.
void status_run_end(int code);

}  // namespace zuk
