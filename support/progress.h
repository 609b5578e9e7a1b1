// A progress indicator for long file stages, on standard error: once a
// stage has run for about a second, how far it has read its input (the
// percentage, the rate and the time left), or, when the input's size is not
// known, the bytes it has written so far and the rate; redrawn four times a
// second, and erased when the stage ends or the run is stopped. The stage
// reports nothing itself: a timer signal (SIGALRM) reads the position of
// the descriptor the stage reads its input through, or the size of its
// output file. The indicator is written after whatever stands on the
// terminal's line and taken back to the cursor saved before it, so the
// cursor is where the run's own output left it whenever that output goes
// on: every message erases it first (ProgressPause), and it is held while
// the console waits for the user.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

namespace zuk {

// True when standard error is a terminal.
bool stderr_is_terminal();

// Starts watching the stage that reads input_name and writes output_name
// (the caller has decided that the run may show progress; a terminal whose
// TERM is "dumb" shows none). A watch still running is ended first.
void progress_begin(const std::string& input_name, const std::string& output_name);
// Stops the timer and erases the indicator. Signal-safe (exitZUK calls it).
void progress_end();
// While held (calls nest), nothing is drawn and the timer is stopped; on
// release the second of grace and the rate start again, so that time spent
// answering does not count.
void progress_hold();
void progress_release();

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
