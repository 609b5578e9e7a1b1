// A progress indicator for long stages, on standard error: once a stage
// has run for about a second, how far it has come through its input (the
// percentage, the rate and the time left), or, when the input's size is not
// known, the bytes it has done so far and the rate; redrawn four times a
// second, and erased when the stage ends or the run is stopped. A timer
// signal (SIGALRM) reads the count of bytes the stage raises as it goes
// (a byte_count: a counted_source over the stage's input raises one), so a
// stage whose data goes through no named file shows its progress too. The
// indicator is written after whatever stands on the
// terminal's line and taken back to the cursor saved before it, so the
// cursor is where the run's own output left it whenever that output goes
// on: every message erases it first (ProgressPause), and it is held while
// the console waits for the user.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

#include "support/byte_stream.h"

namespace zuk {

// True when standard error is a terminal.
bool stderr_is_terminal();

// Starts watching a stage that raises done by the bytes it has done, out of
// total bytes (0 when the input's size is not known); done must outlive
// the watch. The caller has decided that the run may show progress; a
// terminal whose TERM is "dumb" shows none. A watch still running is ended
// first.
void progress_begin(const byte_count& done, long long total);
// The same for a stage that reads input_name and writes output_name, seen
// from outside: the position of the descriptor it reads a regular input
// through, else the size of its output file. For the stages that do not
// count their bytes yet.
void progress_begin(const std::string& input_name, const std::string& output_name);
// Stops the timer and erases the indicator. Signal-safe (exitZUK calls it).
void progress_end();
// While held (calls nest), nothing is drawn and the timer is stopped; on
// release the second of grace and the rate start again, so that time spent
// answering does not count.
void progress_hold();
void progress_release();

// What the timer does at a tick, as if the present stretch had run for
// elapsed_ms: for tests, which must not wait for the clock.
void progress_tick_at(long elapsed_ms);

// Erases the indicator and keeps it off while a message is written to
// stream; on destruction stream is flushed (so the message stands on the
// terminal before the indicator comes back after it).
class ProgressPause {
public:
    explicit ProgressPause(FILE* stream);
    ~ProgressPause();
    ProgressPause(const ProgressPause&) = delete;
    ProgressPause& operator=(const ProgressPause&) = delete;

private:
    FILE* stream_;  // nullptr when no stage is watched
    sigset_t old_mask_;
};

}  // namespace zuk
