#include "support/progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/exit.h"
#include "support/files.h"
#include "support/progress_text.h"
#include "support/signal_safe.h"

namespace zuk {

namespace {

// Shared with the timer's signal handler; the main line changes the
// watch only with SIGALRM blocked.
volatile sig_atomic_t active = 0;   // a stage is watched
volatile sig_atomic_t held = 0;     // hold depth
volatile sig_atomic_t shown = 0;    // the indicator stands on the terminal
// The count the stage raises, when it reports its bytes; the handler reads
// it, so it must be an atomic without a lock.
static_assert(byte_count::is_always_lock_free);
const byte_count* counted = nullptr;
char watched[MAX_PATH_LEN + 1];     // else the stage's output file
// The stage's input, when its size is known: the file (device and inode)
// and its size; the descriptor the stage reads it through once found.
dev_t input_dev = 0;
ino_t input_ino = 0;
long long input_size = 0;           // 0: no total
int input_fd = -1;
timespec started{};                 // the start of the present stretch
long long started_done = 0;         // how far the stage was then
long long last_done = 0;

constexpr long GRACE_MS = 1000;     // nothing is shown for short stages
constexpr long TICK_US = 250000;
// Descriptors looked at for the stage's input.
constexpr int MAX_INPUT_FD = 256;

// The indicator stands after whatever is on the terminal's line. It is
// drawn after saving the cursor (DEC save, ESC 7) and taken back by
// restoring it and clearing to the line's end, so that it goes without a
// trace also when the terminal has echoed something after it, as the "^C"
// of an interrupt.
constexpr char SAVE_CURSOR[] = "\0337";
constexpr char TAKE_BACK[] = "\0338\033[K";

long long output_size() {
    struct stat st;
    return stat(watched, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The descriptor open for reading on the input file, -1 while the stage
// has none (it has not opened its input yet, or has closed it).
int find_input_fd() {
    struct stat st;
    if (input_fd >= 0 && fstat(input_fd, &st) == 0 && st.st_dev == input_dev && st.st_ino == input_ino)
        return input_fd;
    input_fd = -1;
    for (int fd = 0; fd < MAX_INPUT_FD; ++fd) {
        if (fstat(fd, &st) != 0 || st.st_dev != input_dev || st.st_ino != input_ino) continue;
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) continue;
        input_fd = fd;
        break;
    }
    return input_fd;
}

// How far the stage is: the count it raises; else the input read so far
// with a total, or the output written; -1 when it cannot be told.
long long progress_done() {
    if (counted) return counted->load(std::memory_order_relaxed);
    if (input_size == 0) return output_size();
    int fd = find_input_fd();
    if (fd < 0) return -1;
    off_t at = lseek(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<long long>(at);
}

long elapsed_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000;
}

void restart_stretch() {
    clock_gettime(CLOCK_MONOTONIC, &started);
    started_done = progress_done();
    if (started_done < 0) started_done = 0;
    last_done = started_done;
}

// A terminal that says it is dumb has no cursor to save and restore.
bool terminal_redraws() {
    const char* term = std::getenv("TERM");
    return !term || std::strcmp(term, "dumb") != 0;
}

void write_text(const char* text) { safe_write(STDERR_FILENO, text); }

void erase() {
    if (!shown) return;
    write_text(TAKE_BACK);
    shown = 0;
}

void draw(long ms) {
    long long done = progress_done();
    if (done < 0) return;
    if (done < last_done) restart_stretch();  // the stage reads its input again
    last_done = done;
    if (ms < GRACE_MS) return;
    ProgressFigures f;
    f.done = done;
    f.total = input_size;
    f.rate = done > started_done ? (done - started_done) * 1000 / ms : 0;
    char text[PROGRESS_TEXT_MAX];
    progress_text(text, f);
    write_text(shown ? TAKE_BACK : SAVE_CURSOR);
    write_text(text);
    shown = 1;
}

void on_tick(int) {
    int saved_errno = errno;
    if (active && !held) draw(elapsed_ms());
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

}  // namespace

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

namespace {

// Starts the timer on the watch the caller has set up (with the timer's
// signal blocked).
void start_watch() {
    restart_stretch();
    // Restarted system calls: the stages' reads and writes, and the
    // console's, go on as if no signal had come.
    struct sigaction sa{};
    sa.sa_handler = on_tick;
    sa.sa_flags = SA_RESTART;
    // A stop signal waits until a drawing is done, so that the interrupt
    // finds the indicator whole and takes it back.
    sigemptyset(&sa.sa_mask);
    add_stop_signals(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    active = 1;
    if (!held) set_timer(TICK_US);
}

}  // namespace

void progress_begin(const byte_count& done, long long total) {
    progress_end();
    if (!terminal_redraws()) return;
    TimerBlock block;
    counted = &done;
    input_size = total > 0 ? total : 0;
    start_watch();
}

void progress_begin(const std::string& input_name, const std::string& output_name) {
    progress_end();
    if (output_name.size() > MAX_PATH_LEN || !terminal_redraws()) return;
    TimerBlock block;
    counted = nullptr;
    std::memcpy(watched, output_name.c_str(), output_name.size() + 1);
    struct stat st;
    const bool sized = stat(input_name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    input_dev = sized ? st.st_dev : 0;
    input_ino = sized ? st.st_ino : 0;
    input_size = sized ? static_cast<long long>(st.st_size) : 0;
    input_fd = -1;
    start_watch();
}

void progress_end() {
    if (!active) return;
    active = 0;
    set_timer(0);
    erase();
    counted = nullptr;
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

void progress_tick_at(long elapsed_ms) {
    TimerBlock block;
    if (active && !held) draw(elapsed_ms);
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
