// Console input. Keys come from /dev/tty when it can be opened (so that a
// prompt works while standard input carries data), else from standard
// input. The terminal is in non-canonical no-echo mode while a key or a line
// is awaited (or between console_begin and console_end); console_restore
// puts it back from any way out.
#include "support/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "support/messages.h"
#include "support/progress.h"
#include "support/settings.h"
#include "support/status_stream.h"

namespace zuk {

namespace {

int tty_fd = -2;  // -2: not tried yet; -1: no /dev/tty
int test_fd = -1;
FILE* test_echo = nullptr;
int (*keystroke_hook)(int) = nullptr;

// The terminal mode to restore and the prompt's mode; saved_fd >= 0 while
// the terminal is changed. The signal handlers read them: both modes are
// written before saved_fd. raw_depth counts the console_begin calls not
// yet ended; suspended is set while the process is stopped with the
// terminal given back.
struct termios saved_mode;
struct termios raw_mode;
volatile sig_atomic_t saved_fd = -1;
volatile sig_atomic_t raw_depth = 0;
volatile sig_atomic_t suspended = 0;

long line_count = 0;  // lines get_line has read

// The yes and no words, loaded from the translations of "y" and "n".
bool words_loaded = false;
char yes_word[8];
char no_word[8];

int input_fd() {
    if (test_fd >= 0) return test_fd;
    if (tty_fd == -2) tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return tty_fd >= 0 ? tty_fd : 0;
}

// The terminal keys come from, as a stream for the echo; nullptr when the
// keys come from a test descriptor or standard input, or when standard
// error is itself a terminal (the questions stand there already).
FILE* answering_terminal() {
    static FILE* tty_out = nullptr;
    if (test_fd >= 0 || input_fd() != tty_fd || ::isatty(STDERR_FILENO)) return nullptr;
    if (!tty_out) {
        int fd = ::fcntl(tty_fd, F_DUPFD_CLOEXEC, 3);
        tty_out = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
        if (tty_out) std::setvbuf(tty_out, nullptr, _IONBF, 0);
    }
    return tty_out;
}

FILE* echo_stream() { return test_echo ? test_echo : dialogue_stream(); }

void load_words() {
    if (words_loaded) return;
    std::snprintf(yes_word, sizeof yes_word, "%s", translate("y"));
    std::snprintf(no_word, sizeof no_word, "%s", translate("n"));
    words_loaded = true;
}

}  // namespace

FILE* dialogue_stream() {
    FILE* tty = answering_terminal();
    return tty ? tty : msg_stream();
}

void console_begin() {
    int depth = raw_depth;
    raw_depth = depth + 1;
    if (depth > 0) return;
    // Nothing may be drawn over a prompt or the keys typed after it.
    progress_hold();
    int fd = input_fd();
    struct termios mode;
    if (!::isatty(fd) || ::tcgetattr(fd, &mode) != 0) return;
    saved_mode = mode;
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    raw_mode = mode;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    saved_fd = fd;
    ::tcsetattr(fd, TCSANOW, &mode);
}

void console_end() {
    int depth = raw_depth;
    if (depth == 0) return;
    raw_depth = depth - 1;
    if (depth == 1) {
        console_restore();
        progress_release();
    }
}

int get_key() {
    console_begin();
    unsigned char c = 0;
    ssize_t r;
    do {
        r = ::read(input_fd(), &c, 1);
    } while (r < 0 && errno == EINTR);
    console_end();
    if (r != 1) return -1;
    return c;
}

void flush_keyboard() {
    int fd = input_fd();
    if (::isatty(fd)) ::tcflush(fd, TCIFLUSH);
}

bool console_is_terminal() { return ::isatty(input_fd()) != 0; }

void console_restore() {
    int fd = saved_fd;
    if (fd >= 0) {
        ::tcsetattr(fd, TCSANOW, &saved_mode);
        saved_fd = -1;
    }
    raw_depth = 0;
    suspended = 0;
}

void console_suspend() {
    int fd = saved_fd;
    if (fd < 0) return;
    ::tcsetattr(fd, TCSANOW, &saved_mode);
    suspended = 1;
}

void console_resume() {
    int fd = saved_fd;
    if (fd < 0 || !suspended) return;
    suspended = 0;
    ::tcsetattr(fd, TCSANOW, &raw_mode);
}

long lines_read() { return line_count; }

void status_question(const char* question) { status_line("QUESTION", {status_word(question)}); }

void status_answer(const char* question, const char* answer) {
    if (answer)
        status_line("ANSWER", {status_word(question), status_text(answer)});
    else
        status_line("ANSWER", {status_word(question)});
}

int get_line(const char* question, char* buffer, int n, bool echo, bool* ended) {
    ++line_count;
    FILE* out = echo_stream();
    int count = 0;
    if (ended) *ended = false;
    std::fflush(stdout);
    // One mode for the whole line, so that no key typed between two reads
    // is echoed by the terminal itself.
    console_begin();
    // A question is shown where it is answered: with standard error in a
    // file and the keys typed at the terminal, the question's line is
    // written on the terminal too, and the keys echoed there; the file's
    // line is ended when the answer is.
    const bool on_terminal = !test_echo && out == answering_terminal();
    if (on_terminal) std::fputs(unfinished_error_line().c_str(), out);
    status_question(question);
    for (;;) {
        std::fflush(out);
        int key = get_key();
        if (key < 0) {  // end of the input ends the line
            if (ended) *ended = true;
            break;
        }
        if (keystroke_hook) keystroke_hook(key);
        if (key == 8 || key == 127) {
            if (count > 0) {
                count--;
                if (echo) std::fputs("\b \b", out);
            } else {
                std::fputc('\a', out);
            }
            continue;
        }
        if ((key < 32 && key != '\n' && key != '\r') || key >= 128) {
            std::fputc('\a', out);
            continue;
        }
        if (echo) std::fputc(key, out);
        if (key == '\r') {
            if (echo) std::fputc('\n', out);
            break;
        }
        if (key == '\n') break;
        if (count >= n) break;
        buffer[count++] = static_cast<char>(key);
        if (count >= n) {
            std::fputs("\a*\n", out);
            break;
        }
    }
    buffer[count] = '\0';
    console_end();
    std::fflush(out);
    if (on_terminal) msg_raw("\n");
    return count;
}

std::string get_line_text(const char* question, int n) {
    std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 0) + 1);
    get_line(question, buf.data(), n, true);
    status_answer(question, buf.data());
    return buf.data();
}

int get_yes_no(const char* question, char default_answer) {
    load_words();
    bool def = default_answer == 'y';
    if (settings().BATCHMODE) return def ? 1 : 0;
    char reply[8];
    get_line(question, reply, 6, true);
    fold_lower(reply);
    size_t no_len = std::strlen(no_word);
    size_t yes_len = std::strlen(yes_word);
    int answer;
    if (no_len && std::strncmp(reply, no_word, no_len) == 0)
        answer = 0;
    else if (yes_len && std::strncmp(reply, yes_word, yes_len) == 0)
        answer = 1;
    else if (reply[0] == 'n')
        answer = 0;
    else if (reply[0] == 'y')
        answer = 1;
    else
        answer = def ? 1 : 0;
    std::memset(reply, 0, sizeof reply);
    status_answer(question, answer ? "yes" : "no");
    return answer;
}

void fold_lower(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

void fold_lower(char* text) {
    for (; *text; text++)
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

void set_keystroke_hook(int (*hook)(int key)) { keystroke_hook = hook; }

void set_console_for_test(int fd, FILE* echo) {
    console_restore();
    test_fd = fd;
    test_echo = echo;
    words_loaded = false;
}

}  // namespace zuk
