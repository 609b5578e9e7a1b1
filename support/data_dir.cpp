#include "support/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

// Comes from the build (CMake); this stands for a build without it.
#ifndef ZUK_DATA_FROM_BIN
#define ZUK_DATA_FROM_BIN "../share/zuk"
#endif

namespace zuk {

std::string data_dir_path(const std::string& file_name) {
    // Found from the program itself, so that a tree installed under any
    // prefix (or staged under DESTDIR) finds its own data.
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    std::string dir(exe, static_cast<size_t>(n));
    dir.erase(dir.rfind('/') + 1);
    std::string folder = dir + ZUK_DATA_FROM_BIN;
    // The program in its build folder has no installed tree around it; the
    // build puts "share/zuk" beside it, a link to the source tree's data.
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) folder = dir + "share/zuk";
    return folder + "/" + file_name;
}

}  // namespace zuk
