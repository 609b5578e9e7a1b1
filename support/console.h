// Console input: one raw key, a line with simple editing and optional echo,
// and a yes/no question. Keys are read from /dev/tty when it can be opened,
// else from standard input; echo and bells go to standard error, or to
// that terminal when standard error is not one (with the question's line). While a key
// or a line is awaited the terminal is in non-canonical no-echo mode; its
// mode is restored on every way out (exitZUK calls console_restore, also on
// SIGINT).
#pragma once

#include <cstdio>
#include <string>

namespace zuk {

// Where a dialogue with the person at the console is written (the echo of
// the keys, the keystroke count of the random layer): the message stream,
// or the terminal the keys come from when standard error is not a terminal.
FILE* dialogue_stream();

// One key, waiting for it, without echo; -1 at the end of the input.
int get_key();
// True when the console get_key reads (the test descriptor, else /dev/tty,
// else standard input) is a terminal, so a person can type.
bool console_is_terminal();
// Discards the keys typed ahead on a terminal console, so that they reach
// neither a later prompt nor, after the run, the user's shell.
void flush_keyboard();
// The questions a run asks, on the status stream: "QUESTION name" when the
// run starts to wait for the answer, "ANSWER name answer" once it has it.
// The name is a stable word for the question ("overwrite", "pass_phrase");
// a secret answer is given as nullptr and never reaches the stream.
void status_question(const char* question);
void status_answer(const char* question, const char* answer);

// Reads a line of at most n printable ASCII characters into buffer (which
// holds n + 1 bytes) and terminates it; gives the count. Every key goes to
// the keystroke hook. The n-th character ends the line with "\a*\n". The
// end of the input ends the line too, and sets *ended when ended is given.
// Says the question on the status stream before the first key is read;
// the caller says the answer (status_answer). The buffer may receive a
// pass phrase: the caller wipes it.
int get_line(const char* question, char* buffer, int n, bool echo, bool* ended = nullptr);
// How many lines get_line has read in this run: a command that counts
// them before and after a step knows whether the step asked the user.
long lines_read();
// get_line with echo into a string (for names and user IDs, never secrets),
// the answer said on the status stream.
std::string get_line_text(const char* question, int n);
// 1 for yes, 0 for no; default 'y' means yes, anything else no. In
// BATCHMODE no line is read and the default is returned, and the status
// stream says nothing; otherwise it says the question and "yes" or "no".
int get_yes_no(const char* question, char default_answer);
// Turns ASCII capitals into small letters in place.
void fold_lower(std::string& text);
void fold_lower(char* text);

// The keystroke credit of the random layer, called with every key read by
// get_line; nullptr for none.
void set_keystroke_hook(int (*hook)(int key));

// Switches the console to non-canonical no-echo mode until the matching
// console_end (calls nest). A prompt for a secret calls console_begin
// before printing the prompt, so that keys typed as soon as it shows are
// never echoed by the terminal; get_key and get_line do the same inside.
void console_begin();
void console_end();

// Puts the terminal back in the mode it had before get_key changed it.
// Signal-safe.
void console_restore();
// For a stop (Ctrl-Z): gives the terminal its own mode while the prompt's
// mode is in force, and takes the prompt's mode again on resume. Both are
// signal-safe and do nothing when the terminal is not changed.
void console_suspend();
void console_resume();

// Test seam: read keys from fd (which may be a pseudo-terminal) and write
// echo to echo_stream instead of /dev/tty and standard error; fd -1 and
// nullptr go back to the defaults. Also forgets the loaded yes/no words.
void set_console_for_test(int fd, FILE* echo_stream);

}  // namespace zuk
