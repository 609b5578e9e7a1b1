/*
 * Runs a program as a child process and hands back its output and exit code, next to small helpers
 * for scratch directories, whole files, line ends, fixture paths and holding a thread to one CPU.
 * A run first builds its argument and environment arrays in a PreparedExec, then forks, and the
 * child reaches exec through exec_program. run_program moves data through pipes with a poll loop,
 * while run_zuk_pty plays its steps against the master side of a pseudo-terminal, with run_as_job
 * in between when job control is asked for. Both reap the child and turn its wait status into an
 * exit code with decode_status.
 */
#include "test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace zuktest {

ScratchDir::ScratchDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zuktest.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::list() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
    // directory_iterator gives entries in no particular order; sorting lets tests compare the list
    // directly.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as an empty string. run_zuk_pty relies on this when it looks
// into a standard error file that the child has not created yet.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and an empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string without_trailing_spaces(const std::string& lf_text) {
    std::string out;
    for (const std::string& line : split_lines(lf_text)) {
        // For an empty or all-space line find_last_not_of returns npos, and npos + 1 wraps to 0,
        // so the line becomes empty.
        out += line.substr(0, line.find_last_not_of(' ') + 1);
        out += '\n';
    }
    // The loop ends every line with LF, so the last one is taken back when the input had none: "a
    // " becomes "a\n", then "a". The empty check comes first because back() needs a character.
    if (!lf_text.empty() && lf_text.back() != '\n') out.pop_back();
    return out;
}

std::string canonical_text(const std::string& lf_text, bool strip_blanks) {
    std::string text = strip_blanks ? without_trailing_spaces(lf_text) : lf_text;
    std::string out;
    for (char c : text) {
        // The CR goes in front of each LF without looking at what precedes it, so the input must
        // have bare LF line ends.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

namespace {

// A fixture that is missing or unreadable stops its test right here, naming
// the file, instead of surfacing later as empty data far from the cause.
std::string existing_fixture(const std::string& dir, const std::string& name) {
    std::string path = dir + "/" + name;
    if (access(path.c_str(), R_OK) != 0) throw std::runtime_error("fixture missing or unreadable: " + path);
    return path;
}

}  // namespace

OneCpu::OneCpu() {
    // On failure pinned_ stays false and the destructor leaves the thread's mask alone. The count
    // from cpus_before has meaning only once this call has filled saved_.
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    int first = 0;
    while (!CPU_ISSET(first, &saved_)) first++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

OneCpu::~OneCpu() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
}

unsigned OneCpu::cpus_before() const { return unsigned(CPU_COUNT(&saved_)); }

std::string vector_path(const std::string& name) { return existing_fixture(ZUK_VECTOR_DIR, name); }

std::string test_data_path(const std::string& name) { return existing_fixture(ZUK_TEST_DATA_DIR, name); }

namespace {

// The environment for a child: inherited, minus the variables that would
// leak the developer's own setup, plus what the test asks for.
std::vector<std::string> child_environment(const RunOptions& opts) {
    // The map holds one value per name, so the later steps win: inherited values, then the
    // removals, the ZUKPATH default, unset_env, and last opts.env. A test can therefore drop the
    // default ZUKPATH, and a name in both unset_env and env ends up set.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        // The split is at the first '=', so a value may itself contain '='.
        const char* eq = std::strchr(*e, '=');
        if (eq) env[std::string(static_cast<const char*>(*e), eq)] = eq + 1;
    }
    for (const char* name : {"ZUKPASS", "ZUKPASSFD", "TMP", "PAGER", "ZUKPATH"}) env.erase(name);
    env["ZUKPATH"] = opts.cwd.empty() ? fs::current_path().string() : opts.cwd;
    for (const auto& name : opts.unset_env) env.erase(name);
    for (const auto& [k, v] : opts.env) env[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// A program to run, made ready before the fork: the child of a fork in a
// process with threads (some tests run zuk from a thread of their own) may
// not allocate, since another thread may have held the allocator's lock at
// the fork, so the child only changes directory and calls exec.
struct PreparedExec {
    PreparedExec(std::vector<std::string> argv_strings, const RunOptions& opts)
        : args(std::move(argv_strings)), env(child_environment(opts)), cwd(opts.cwd),
          status_file(opts.status_file), stdout_to_closed_pipe(opts.stdout_to_closed_pipe), job_control(opts.job_control) {
        // The pointers lead into this object's own strings, so args and env must not change from
        // here on, and a copy of the object would still point into the original. The callers build
        // it as a const local.
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> args, env;
    std::string cwd;
    std::string status_file;
    std::vector<char*> argv, envp;
    bool stdout_to_closed_pipe = false;
    bool job_control = false;
};

// Runs the program (argv[0] looked up in PATH) in the child of a fork.
[[noreturn]] void exec_program(const PreparedExec& run) {
    if (!run.status_file.empty()) {
        // Opened before the chdir below, so a relative path counts from the test's directory, not
        // from run.cwd.
        int fd = open(run.status_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If open already returned STATUS_TEST_FD there is nothing to move, and the close would
        // take away the very descriptor the program needs. Exit code 126 marks a failed setup, 127
        // below a failed exec.
        if (fd < 0 || (fd != STATUS_TEST_FD && (dup2(fd, STATUS_TEST_FD) < 0 || close(fd) != 0))) _exit(126);
    }
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    if (run.stdout_to_closed_pipe) {
        int unread[2];
        if (pipe(unread) != 0 || dup2(unread[1], 1) < 0) _exit(126);
        close(unread[0]);
        close(unread[1]);
        // run_program ignores SIGPIPE in the test process, and an ignored signal stays ignored
        // through fork and exec, so the default has to be put back here.
        signal(SIGPIPE, SIG_DFL);
    }
    // The PATH searched is that of the test process, not one set in envp.
    execvpe(run.argv[0], run.argv.data(), run.envp.data());
    _exit(127);
}

// The whole of a fixed text to the terminal.
void say(const char* text) {
    // write may take only part of the text, so the loop goes on with what is left.
    for (size_t n = strlen(text); n > 0;) {
        ssize_t w = write(1, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

bool echoes(int fd) {
    // A descriptor that is not a terminal counts as not echoing.
    termios mode{};
    return tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
}

// In the child of forkpty: runs the program as the terminal's foreground
// job and acts for it as a job-control shell would (see RunOptions).
// Only system calls: this runs between fork and exec.
[[noreturn]] void run_as_job(const PreparedExec& run) {
    signal(SIGTTOU, SIG_IGN);  // the shell sets the foreground from the background
    pid_t job = fork();
    if (job < 0) _exit(126);
    if (job == 0) {
        // Parent and child both set the process group and the foreground, so the job is in place
        // whichever of them runs first.
        setpgid(0, 0);
        tcsetpgrp(0, getpid());
        // The ignored SIGTTOU was inherited from the shell and would outlast exec, so the program
        // gets the default back.
        signal(SIGTTOU, SIG_DFL);
        exec_program(run);
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) < 0) _exit(126);
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) {
            // The shell dies of the same signal, so run_zuk_pty sees the end the job had. Should
            // the signal not end it, the exit status below gives the same number, for instance 128
            // + 15 = 143 for SIGTERM.
            signal(WTERMSIG(status), SIG_DFL);
            kill(getpid(), WTERMSIG(status));
            _exit(128 + WTERMSIG(status));
        }
        if (!WIFSTOPPED(status)) continue;
        say(echoes(0) ? "\n[stopped: echo on]\n" : "\n[stopped: echo off]\n");
        tcsetpgrp(0, job);
        // The negative number addresses the job's whole process group.
        kill(-job, SIGCONT);
        // At most 2000 sleeps of 5 ms, which makes 10 s, for the program to turn echo off again.
        for (int waited = 0; echoes(0) && waited < 10000; waited += 5) usleep(5000);
        say(echoes(0) ? "[continued: echo on]\n" : "[continued: echo off]\n");
    }
}

std::vector<std::string> zuk_argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ZUK_BINARY_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A killed program gives 128 + 9 = 137, which cannot be told from a plain exit with status
    // 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

RunResult run_zuk(const std::vector<std::string>& args, const RunOptions& opts) {
    return run_program(zuk_argv(args), opts);
}

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& opts) {
    const PreparedExec program(argv, opts);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: the console falls back to standard input
        if (opts.inherit_stdin) {
            close(in_pipe[0]);
        } else {
            dup2(in_pipe[0], 0);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must drop its copy of the writing end of in_pipe, or it would never see the
        // end of its own standard input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        exec_program(program);
    }
    close(in_pipe[0]);
    // While the parent held these writing ends, the reads below would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A program that ends without reading its input would otherwise kill the test process; now
    // write fails and the loop stops feeding it. The setting stays in force after the run.
    signal(SIGPIPE, SIG_IGN);

    RunResult result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (opts.stdin_data.empty()) {
        // With nothing to feed, the child reads end of file at once.
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    bool killed = false;
    char buf[65536];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(opts.timeout_ms);
    // The loop ends when both outputs reach end of file, not when the child exits, so a descendant
    // that keeps one open prolongs it.
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        int out_idx = -1, err_idx = -1, in_idx = -1;
        if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_idx = n++; }
        if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_idx = n++; }
        if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; in_idx = n++; }
        int wait_ms = -1;
        if (opts.timeout_ms > 0 && !killed) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                kill(pid, SIGKILL);  // a hang fails this run, not the whole test program
                killed = true;
            }
            // After the kill the wait has no limit, since the closing pipes wake poll. Before it,
            // a 5000 ms limit with 1200 ms gone waits at most 3800 ms.
            wait_ms = left <= 0 ? -1 : static_cast<int>(left);
        }
        int ready = poll(fds, n, wait_ms);
        if (ready <= 0) continue;
        if (in_idx >= 0 && fds[in_idx].revents) {
            ssize_t w = write(in_fd, opts.stdin_data.data() + written, opts.stdin_data.size() - written);
            if (w > 0) written += w;
            if (w <= 0 || written == opts.stdin_data.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        auto drain = [&](int idx, int fd, std::string& into, bool& open) {
            // Any event counts, not just POLLIN: a hang-up without data must still lead to the
            // read that returns 0 and clears the open flag.
            if (idx < 0 || !fds[idx].revents) return;
            ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0) into.append(buf, r); else open = false;
        };
        drain(out_idx, out_pipe[0], result.out, out_open);
        drain(err_idx, err_pipe[0], result.err, err_open);
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = decode_status(status);
    return result;
}

PtyResult run_zuk_pty(const std::vector<std::string>& args, const std::vector<PtyStep>& steps,
                      const RunOptions& opts, int step_timeout_ms) {
    // The pseudo-terminal is a terminal of a known kind, whatever the
    // terminal (or none) the tests run from.
    RunOptions terminal_opts = opts;
    // emplace leaves a TERM from opts.env as it is.
    terminal_opts.env.emplace("TERM", "vt100");
    const PreparedExec program(zuk_argv(args), terminal_opts);
    int master = -1;
    winsize ws{};
    ws.ws_row = opts.pty_rows;
    ws.ws_col = opts.pty_cols;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        // The pairs hold pointers to the names, so no string is copied between fork and exec. A
        // stream without a file stays on the terminal.
        for (auto [name, target] : {std::pair{&opts.stderr_file, 2}, std::pair{&opts.stdout_file, 1}}) {
            if (name->empty()) continue;
            int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, target) < 0) _exit(126);
            close(fd);
        }
        // Does not return. pid in the parent is then the shell, whose end stands for the
        // program's.
        if (program.job_control) run_as_job(program);
        exec_program(program);
    }

    PtyResult result;
    int status = 0;
    bool reaped = false;
    size_t matched_to = 0;
    char buf[4096];
    auto read_some = [&](int timeout_ms) -> bool {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        ssize_t r = read(master, buf, sizeof buf);
        // On Linux, reading the master fails with EIO once the terminal's other side is closed, so
        // an error here is the normal end of output.
        if (r <= 0) return false;
        result.screen.append(buf, r);
        return true;
    };
    // With standard error in a file, a step's text may stand there instead
    // of on the screen: the file is looked at between short waits.
    const bool watch_file = !opts.stderr_file.empty();
    size_t file_matched_to = 0;
    auto find_step = [&](const std::string& text) {
        size_t at = result.screen.find(text, matched_to);
        if (at != std::string::npos) {
            // The next search starts behind this match, so a repeated prompt needs a new
            // appearance: with "Name: Name: " on the screen, the first step moves matched_to to 6
            // and the second to 12. An empty expect matches at once.
            matched_to = at + text.size();
            return true;
        }
        if (!watch_file) return false;
        at = read_file(opts.stderr_file).find(text, file_matched_to);
        if (at == std::string::npos) return false;
        file_matched_to = at + text.size();
        return true;
    };
    for (const auto& step : steps) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step_timeout_ms);
        while (!find_step(step.expect)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            // poll does not wake when the file grows, so the wait is cut into slices of 50 ms.
            if (watch_file && left > 50) left = 50;
            if (left <= 0 || !read_some(static_cast<int>(left))) {
                // The status can be collected only once; reaped keeps the later kill and waitpid
                // from using a process ID that is gone.
                if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
                if (std::chrono::steady_clock::now() >= deadline || reaped) {
                    // One last look, since the text may have arrived just before the deadline or
                    // the program's end. timed_out thus also covers a program that ended without
                    // showing the text.
                    result.timed_out = !find_step(step.expect);
                    break;
                }
            }
        }
        if (result.timed_out) break;
        if (step.meanwhile) step.meanwhile();
        if (step.inspect) step.inspect(pid);
        if (!step.send.empty() && write(master, step.send.data(), step.send.size()) < 0) break;
        if (step.signal != 0) kill(pid, step.signal);

        if (step.stop_ms > 0) {
            kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(step.stop_ms));
            kill(pid, SIGCONT);
        }
    }
    if (result.timed_out && !reaped) kill(pid, SIGKILL);
    // Output is drained before waitpid because a program blocked on a full terminal buffer could
    // not exit. Each read may wait 20 s for a program finishing its work, but 100 ms for a killed
    // one.
    while (read_some(result.timed_out ? 100 : 20000)) {
    }
    if (!reaped) waitpid(pid, &status, 0);
    // The master side reads the mode the program left the terminal in.
    termios mode{};
    // Read after the program has been reaped, so its last mode change counts, and before the
    // master is closed.
    result.echo_at_exit = tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    close(master);
    result.exit_code = decode_status(status);
    return result;
}

}  // namespace zuktest
