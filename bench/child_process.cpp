// Child processes for the benchmarks, spawned with posix_spawn. The CPU
// mask is set on the spawning thread around the spawn, which the child
// inherits.
#include "child_process.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace zukbench {

namespace {

// The first n CPUs of the mask.
cpu_set_t first_cpus(const cpu_set_t& all, int n) {
    cpu_set_t some;
    CPU_ZERO(&some);
    // Stops once n CPUs are taken: with CPUs 2, 3, 6 and 7 allowed and n = 2, the result is 2 and
    // 3. If fewer than n are allowed, all of them are returned.
    for (int cpu = 0; cpu < CPU_SETSIZE && n > 0; cpu++)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &some);
            n--;
        }
    return some;
}

// The pointers refer into the strings of v, which must stay alive and unchanged while they are
// used. The closing null marks the end of the list for posix_spawn.
std::vector<char*> c_strings(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Spawns argv and waits: its exit status and wait4's figure of its peak.
ChildResult spawn_and_wait(std::vector<std::string> argv_s, std::vector<std::string> env_s, int cpus) {
    std::vector<char*> argv = c_strings(argv_s), envp = c_strings(env_s);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    cpu_set_t saved;
    // With cpus at 0, or when the mask cannot be read, the child simply inherits the current mask.
    bool pinned = cpus > 0 && sched_getaffinity(0, sizeof saved, &saved) == 0;
    if (pinned) {
        cpu_set_t some = first_cpus(saved, cpus);
        sched_setaffinity(0, sizeof some, &some);
    }
    ChildResult r;
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    // The child already has its own copy of the mask, so the benchmark gets its full set back
    // before it waits.
    if (pinned) sched_setaffinity(0, sizeof saved, &saved);
    posix_spawn_file_actions_destroy(&fa);
    // No child exists and pid is unset, so waiting is skipped and the default status of -1 is
    // returned.
    if (spawned != 0) return r;
    int st = 0;
    struct rusage ru;
    wait4(pid, &st, 0, &ru);
    // A child ended by a signal has no exit code and is reported as -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.max_rss_kb = ru.ru_maxrss;
    return r;
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const ChildOptions& options) {
    if (!options.own_peak_memory) return spawn_and_wait(argv, env, options.cpus);
    char report[] = "/tmp/zukbench-rusage.XXXXXX";
    int fd = mkstemp(report);
    if (fd < 0) return {};
    // Only the unique name is needed, since the helper opens the file itself by path.
    close(fd);
    std::vector<std::string> measured = {MEASURE_CHILD_PATH, report};
    measured.insert(measured.end(), argv.begin(), argv.end());
    ChildResult r;
    // This status is the helper's own; the program's comes from the report. If the program exits
    // with 3, the helper still returns 0 and the file starts with 3.
    if (spawn_and_wait(measured, env, options.cpus).status == 0) {
        if (FILE* f = std::fopen(report, "r")) {
            // A half-read report is discarded, so status and peak are either both set or both
            // default.
            if (std::fscanf(f, "%d %ld", &r.status, &r.max_rss_kb) != 2) r = {};
            std::fclose(f);
        }
    }
    std::remove(report);
    return r;
}

}  // namespace zukbench
