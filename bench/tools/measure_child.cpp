// measure_child OUT PROGRAM ARGS...: runs PROGRAM in a fresh fork of this
// small process and writes "STATUS PEAK_RSS_KB" of that child alone to OUT.
// The benchmark cannot take the figure from its own children: exec keeps the
// high-water mark of the memory it replaces, so a child spawned by the
// benchmark reports the benchmark's peak, not its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int st = 0;
    struct rusage ru;
    if (wait4(pid, &st, 0, &ru) != pid) return 2;
    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 2;
    std::fprintf(out, "%d %ld\n", WIFEXITED(st) ? WEXITSTATUS(st) : -1, ru.ru_maxrss);
    return std::fclose(out) == 0 ? 0 : 2;
}
