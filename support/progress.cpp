#include "support/progress.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "support/files.h"

namespace zuk {

namespace {

// Shared with the timer's signal handler; the main line changes the
// watch only with SIGALRM blocked.
volatile sig_atomic_t active = 0;   // a stage is watched
volatile sig_atomic_t held = 0;     // hold depth
volatile sig_atomic_t shown = 0;    // the indicator stands on the terminal
char watched[MAX_PATH_LEN + 1];     // the stage's output file
timespec started{};                 // the start of the present stretch
long long started_bytes = 0;        // the output's size then

constexpr long GRACE_MS = 1000;     // nothing is shown for short stages
constexpr long TICK_US = 250000;
// Every indicator is padded to this width, so that one backspace per
// column takes it back, whatever it said.
constexpr int WIDTH = 32;

long long output_size() {
    struct stat st;
    return stat(watched, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

long elapsed_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000;
}

// Appends a count of bytes as megabytes with one decimal ("12.3 MB").
// Plain digits into a fixed buffer: this runs in the signal handler.
char* put_megabytes(char* p, long long bytes) {
    long long tenths = bytes * 10 / (1024 * 1024);
    char digits[24];
    int n = 0;
    long long whole = tenths / 10;
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (n > 0) *p++ = digits[--n];
    *p++ = '.';
    *p++ = static_cast<char>('0' + tenths % 10);
    std::memcpy(p, " MB", 3);
    return p + 3;
}

void write_all(const char* text, size_t len) {
    while (len > 0) {
        ssize_t w = write(STDERR_FILENO, text, len);
        if (w <= 0) return;
        text += w;
        len -= static_cast<size_t>(w);
    }
}

// Takes the indicator back: backspaces over it, blanks, backspaces again.
void erase() {
    if (!shown) return;
    char text[3 * WIDTH];
    std::memset(text, '\b', WIDTH);
    std::memset(text + WIDTH, ' ', WIDTH);
    std::memset(text + 2 * WIDTH, '\b', WIDTH);
    write_all(text, sizeof text);
    shown = 0;
}

void draw() {
    long ms = elapsed_ms();
    long long bytes = output_size();
    if (ms < GRACE_MS || bytes < 0) return;
    long long rate = bytes > started_bytes ? (bytes - started_bytes) * 1000 / ms : 0;
    char text[2 * WIDTH];
    char* p = text;
    if (shown) {
        std::memset(p, '\b', WIDTH);
        p += WIDTH;
    }
    char* start = p;
    *p++ = ' ';
    *p++ = '[';
    p = put_megabytes(p, bytes);
    *p++ = ',';
    *p++ = ' ';
    p = put_megabytes(p, rate);
    std::memcpy(p, "/s]", 3);
    p += 3;
    while (p - start < WIDTH) *p++ = ' ';
    write_all(text, static_cast<size_t>(p - text));
    shown = 1;
}

void on_tick(int) {
    int saved_errno = errno;
    if (active && !held) draw();
    errno = saved_errno;
}

void set_timer(long interval_us) {
    itimerval t{};
    t.it_interval.tv_usec = interval_us;
    t.it_value.tv_usec = interval_us;
    setitimer(ITIMER_REAL, &t, nullptr);
}

// Blocks the timer's signal; the mask before goes to old.
void block_timer(sigset_t* old) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    sigprocmask(SIG_BLOCK, &block, old);
}

// Blocks the timer's signal for the life of the guard.
class TimerBlock {
public:
    TimerBlock() { block_timer(&old_); }
    ~TimerBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    TimerBlock(const TimerBlock&) = delete;
    TimerBlock& operator=(const TimerBlock&) = delete;

private:
    sigset_t old_;
};

void restart_stretch() {
    clock_gettime(CLOCK_MONOTONIC, &started);
    started_bytes = output_size();
    if (started_bytes < 0) started_bytes = 0;
}

}  // namespace

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

void progress_begin(const std::string& output_name) {
    progress_end();
    if (output_name.size() > MAX_PATH_LEN) return;
    TimerBlock block;
    std::memcpy(watched, output_name.c_str(), output_name.size() + 1);
    restart_stretch();
    // Restarted system calls: the stages' reads and writes, and the
    // console's, go on as if no signal had come.
    struct sigaction sa{};
    sa.sa_handler = on_tick;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    active = 1;
    if (!held) set_timer(TICK_US);
}

void progress_end() {
    if (!active) return;
    active = 0;
    set_timer(0);
    erase();
}

void progress_hold() {
    TimerBlock block;
    held = held + 1;
    if (held != 1) return;
    // No signal at all while the user is waited for: the console's read
    // and the random layer's pause are left undisturbed.
    erase();
    if (active) set_timer(0);
}

void progress_release() {
    TimerBlock block;
    if (held == 0) return;
    held = held - 1;
    if (held != 0 || !active) return;
    restart_stretch();
    set_timer(TICK_US);
}

ProgressPause::ProgressPause(FILE* stream) : stream_(active ? stream : nullptr) {
    if (!stream_) return;
    block_timer(&old_mask_);
    erase();
}

ProgressPause::~ProgressPause() {
    if (!stream_) return;
    std::fflush(stream_);
    // A tick that came meanwhile draws now, after the message.
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace zuk
