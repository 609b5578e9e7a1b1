/*
 * Helpers that ask the system about files and take path strings apart, keeping no state between
 * calls. The extension functions rest on ext_dot, which itself uses name_part_offset, so a change
 * to where a name begins also reaches resolve_links and folder_writable. ZUKPATH is read afresh on
 * each call, and zukpath_problem measures the path that config_dir_path builds. Failures come back
 * as return values; nothing here prints a message.
 */
#include "support/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "support/file_kind.h"

namespace zuk {

bool path_exists(const std::string& name) { return !name.empty() && ::access(name.c_str(), F_OK) == 0; }

// Opened without O_TRUNC: the file is emptied by ftruncate, and only when it has a size, because
// ftruncate fails on devices and FIFOs. Those report size 0, so /dev/null can still be opened for
// writing.
FILE* create_for_writing(const std::string& name) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE* f = nullptr;
    if (::fstat(fd, &st) == 0 && (st.st_size == 0 || ::ftruncate(fd, 0) == 0)) f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
}

int input_kind(const std::string& name) {
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return INPUT_MISSING;
    if (S_ISREG(st.st_mode)) return INPUT_REGULAR;
    return S_ISFIFO(st.st_mode) ? INPUT_STREAM : INPUT_OTHER;
}

std::string resolve_links(const std::string& name) {
    std::string current = name;
    // readlink fails on the first name that is not a link, and that name is the result even if
    // nothing exists there. A loop of links uses up the hops and gives back the name passed in.
    for (int hops = 0; hops < 40; hops++) {
        char target[4096];
        ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
        if (n < 0) return current;
        std::string next(target, size_t(n));
        // A relative target counts from the link's own folder: "a/b" pointing to "c" becomes
        // "a/c".
        if (next[0] != '/') next = current.substr(0, name_part_offset(current)) + next;
        current = next;
    }
    return name;
}

bool looks_like_text(const std::string& name) {
    FILE* f = open_local_text(name);
    if (!f) return false;
    uint8_t buf[512];  // the head of a plaintext file: wiped before return
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    bool text = n > 0 && archive_kind({buf, n}) == ArchiveKind::NONE;
    for (size_t i = 0; text && i < n; i++) {
        uint8_t c = buf[i];
        // Bytes 7 to 13, 26, 27 and everything from 32 up pass, so UTF-8 letters count as text.
        if (c <= 6 || (c >= 14 && c <= 25) || (c >= 28 && c <= 31)) text = false;
    }
    // A plain memset of a buffer that is not read again may be optimised away.
    explicit_bzero(buf, sizeof buf);
    return text;
}

// Gives -1 for a stream that cannot seek, such as a pipe; otherwise the position is put back where
// it was.
long remaining_length(FILE* f) {
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end < here ? 0 : end - here;
}

bool on_kernel_file_system(int fd) {
    struct statfs fs;
    // A failed query counts as yes.
    if (fstatfs(fd, &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
        return true;
    default:
        return false;
    }
}

size_t name_part_offset(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string name_part(const std::string& path) { return path.substr(name_part_offset(path)); }

namespace {
// The position of the extension's dot within path, or npos.
size_t ext_dot(const std::string& path) {
    size_t start = name_part_offset(path);
    size_t dot = path.rfind('.');
    // A dot in a folder name does not count: in "v1.2/readme" the name starts at 5 and the dot is
    // at 2.
    return dot == std::string::npos || dot < start ? std::string::npos : dot;
}
}  // namespace

bool name_has_ext(const std::string& path) { return ext_dot(path) != std::string::npos; }

void strip_ext(std::string& path) {
    size_t dot = ext_dot(path);
    if (dot != std::string::npos) path.resize(dot);
}

void add_ext_if_none(std::string& path, const std::string& ext) {
    if (!name_has_ext(path)) path += ext;
}

void replace_ext(std::string& path, const std::string& ext) {
    strip_ext(path);
    path += ext;
}

bool has_suffix(const std::string& name, const std::string& suffix) {
    // The strict comparison means a name that is nothing but the suffix does not match.
    return suffix.size() < name.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_tempfile_name(const std::string& name) {
    size_t dot = name.rfind('.');
    // For "secring.$00" the dot is at 7 and the size is 11, leaving exactly '$' and two digits.
    if (dot == std::string::npos || name.size() != dot + 4) return false;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return name[dot + 1] == '$' && digit(name[dot + 2]) && digit(name[dot + 3]);
}

void forward_slashes(std::string& name) {
    for (char& c : name)
        if (c == '\\') c = '/';
}

std::string config_dir_path(const std::string& file_name) {
    std::string dir;
    const char* env = std::getenv("ZUKPATH");
    if (env) dir = env;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + file_name;
}

int folder_writable(const std::string& file_name, std::string& folder) {
    // The folder part without the '/' before the name ("/" stays itself).
    const size_t end = name_part_offset(file_name);
    // "x" gives ".", "/x" gives "/" and "a/x" gives "a".
    folder = end == 0 ? std::string(".") : file_name.substr(0, end > 1 ? end - 1 : 1);
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::string zukpath_problem() {
    const char* env = std::getenv("ZUKPATH");
    if (!env || !*env) return "";
    // The longest name made there: a keyring's working file or backup
    // ("secring.$00", "pubring.bak") and the seed file ("randseed.bin").
    if (config_dir_path("randseed.bin").size() > MAX_PATH_LEN) return "it is too long for a file name";
    struct stat st;
    // A folder that does not exist yet is no problem here; other stat failures are reported in the
    // system's words.
    if (::stat(env, &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    return "";
}

}  // namespace zuk
