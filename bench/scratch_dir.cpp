#include "scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zukbench {

namespace {

// The names live in plain arrays: a static string could be destroyed
// before the exit handler that reads it runs.
constexpr int MAX_DIRS = 8;
char dirs[MAX_DIRS][64];
int dir_count = 0;

void remove_dirs() {
    for (int i = 0; i < dir_count; i++) {
        std::string cmd = std::string("rm -rf '") + dirs[i] + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dirs[i]);
    }
}

}  // namespace

std::string scratch_dir(const char* prefix) {
    if (dir_count == MAX_DIRS) std::abort();
    char* name = dirs[dir_count];
    std::snprintf(name, sizeof dirs[0], "/tmp/%s-XXXXXX", prefix);
    if (!mkdtemp(name)) std::abort();
    if (dir_count++ == 0) std::atexit(remove_dirs);
    return name;
}

}  // namespace zukbench
