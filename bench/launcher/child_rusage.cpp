// Runs a command as its child and writes the child's exit status and peak
// resident set size to a file: zuk_bench_child RESULT_FILE PROGRAM ARGS...
//
// A process's peak resident set size survives exec, and a forked child
// starts with its parent's pages, so a child forked straight from the
// benchmark program would report the benchmark's own high-water mark. This
// program is linked statically and touches almost nothing, so the child it
// forks starts near zero and its peak is the command's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid) return 2;
    FILE* out = fopen(argv[1], "w");
    if (!out) return 2;
    fprintf(out, "%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, ru.ru_maxrss);
    return fclose(out) == 0 ? 0 : 2;
}
