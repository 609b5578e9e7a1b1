#include "common/file_trace.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace zuktest {

namespace {

// The system calls that create a file or write to one; strace stops the
// program at these only (seccomp), so a traced run stays fast.
constexpr const char* TRACED_CALLS =
    "open,openat,openat2,creat,write,pwrite64,writev,pwritev,pwritev2,link,linkat,rename,renameat,renameat2";

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A descriptor's annotation from strace -y ("3</dir/name>", "3</dir/#12>(deleted)")
// at pos (the '<'): the path, or "" when there is none.
std::string annotated_path(const std::string& line, size_t pos) {
    if (pos == std::string::npos || line[pos] != '<') return "";
    size_t end = line.find('>', pos + 1);
    return end == std::string::npos ? "" : line.substr(pos + 1, end - pos - 1);
}

// The call's result: the number after the last " = " (strace pads the
// calls to a column before it), and the position just after the number.
bool call_result(const std::string& line, long long* value, size_t* after) {
    size_t eq = line.rfind(" = ");
    if (eq == std::string::npos) return false;
    const char* start = line.c_str() + eq + 3;
    char* end = nullptr;
    *value = std::strtoll(start, &end, 10);
    if (end == start) return false;
    *after = static_cast<size_t>(end - line.c_str());
    return true;
}

// Where the call's arguments end: its closing parenthesis.
size_t arguments_end(const std::string& line) { return line.rfind(')', line.rfind(" = ")); }

// The quoted argument that starts at or after pos: its text, and the
// position after its closing quote. Paths are printed whole (-s limits
// only data); a name with unusual bytes shows escaped and will not match.
std::string quoted(const std::string& line, size_t* pos) {
    size_t open = line.find('"', *pos);
    size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) return "";
    *pos = close + 1;
    return line.substr(open + 1, close - open - 1);
}

// A path argument made absolute by the directory annotation before it
// ("AT_FDCWD</dir>, \"name\"" or "5</dir>, \"name\""), or by cwd for the
// calls without a directory descriptor.
std::string resolved(const std::string& line, size_t* pos, const std::string& cwd) {
    size_t quote = line.find('"', *pos);
    size_t dir_end = line.rfind(">, ", quote);
    size_t dir_start = dir_end == std::string::npos ? dir_end : line.rfind('<', dir_end);
    std::string dir = cwd;
    if (dir_start != std::string::npos && dir_start >= *pos) dir = line.substr(dir_start + 1, dir_end - dir_start - 1);
    std::string name = quoted(line, pos);
    return name.empty() || name[0] == '/' ? name : dir + "/" + name;
}

bool regular_path(const std::string& path) {
    return starts_with(path, "/") && !starts_with(path, "/dev/") && !starts_with(path, "/proc/");
}

std::string directory_of(const std::string& prefix) {
    size_t slash = prefix.rfind('/');
    return slash == std::string::npos ? "." : prefix.substr(0, slash);
}

class TraceReader {
public:
    void line(const std::string& text) {
        size_t paren = text.find('(');
        if (paren == std::string::npos) return;
        const std::string call = text.substr(0, paren);
        long long result = 0;
        size_t after = 0;
        if (!call_result(text, &result, &after) || result < 0) return;
        size_t at_cwd = text.find("AT_FDCWD<");
        if (at_cwd != std::string::npos) cwd_ = annotated_path(text, at_cwd + 8);
        if (call == "open" || call == "openat" || call == "openat2" || call == "creat")
            opened(text, call == "creat", after);
        else if (call == "link" || call == "linkat" || call == "rename" || call == "renameat" || call == "renameat2")
            named(text, paren);
        else
            written(text, paren, result);
    }

    // Starts the log of another process or thread: its descriptors are
    // those of its process, which open in its log.
    void next_log() { fds_.clear(); }

    FileTrace trace() { return std::move(trace_); }

private:
    void opened(const std::string& text, bool creat, size_t after) {
        const std::string args = text.substr(0, arguments_end(text));
        const bool unnamed = args.find("O_TMPFILE") != std::string::npos;
        const bool created = creat || unnamed || args.find("O_CREAT") != std::string::npos;
        if (!created) return;
        std::string path = annotated_path(text, after);
        const int fd = std::atoi(text.c_str() + text.rfind(" = ") + 3);
        if (!regular_path(path)) return;
        fds_[fd] = path;
        TracedFile& f = file(path);
        f.created = true;
        if (unnamed && f.name == path) f.name = directory_of(path) + "/(unnamed)";
    }

    void written(const std::string& text, size_t paren, long long bytes) {
        size_t fd_end = text.find_first_not_of("0123456789", paren + 1);
        std::string path = annotated_path(text, fd_end);
        if (regular_path(path)) file(path).written += bytes;
    }

    // A link or rename that gives a file (unnamed: "/proc/self/fd/N") its
    // name: the file is known by that name from now on.
    void named(const std::string& text, size_t paren) {
        size_t pos = paren;
        std::string from = resolved(text, &pos, cwd_);
        std::string to = resolved(text, &pos, cwd_);
        const std::string fd_prefix = "/proc/self/fd/";
        if (starts_with(from, fd_prefix)) {
            auto fd = fds_.find(std::atoi(from.c_str() + fd_prefix.size()));
            if (fd == fds_.end()) return;
            from = fd->second;
        }
        auto it = index_.find(from);
        if (it != index_.end()) trace_.files[it->second].name = to;
    }

    TracedFile& file(const std::string& path) {
        auto it = index_.find(path);
        if (it != index_.end()) return trace_.files[it->second];
        index_[path] = trace_.files.size();
        trace_.files.push_back(TracedFile{path, path});
        return trace_.files.back();
    }

    FileTrace trace_;
    std::map<std::string, size_t> index_;
    std::map<int, std::string> fds_;  // descriptors of created files, in the present log
    std::string cwd_;                 // as the last AT_FDCWD annotation showed it
};

std::vector<std::string> trace_logs(const std::string& prefix) {
    const std::string dir = directory_of(prefix);
    const std::string base = prefix.substr(prefix.rfind('/') + 1) + ".";
    std::vector<std::string> logs;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (starts_with(e->d_name, base)) logs.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(logs.begin(), logs.end());
    return logs;
}

bool under(const std::string& path, const std::string& dir) { return starts_with(path, dir + "/"); }

}  // namespace

std::vector<std::string> FileTrace::created_in(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& f : files)
        if (f.created && under(f.name, dir)) names.push_back(f.name.substr(dir.size() + 1));
    std::sort(names.begin(), names.end());
    return names;
}

long long FileTrace::written_to_files() const {
    long long total = 0;
    for (const auto& f : files) total += f.written;
    return total;
}

long long FileTrace::written_in(const std::string& dir) const {
    long long total = 0;
    for (const auto& f : files)
        if (under(f.name, dir)) total += f.written;
    return total;
}

const TracedFile* FileTrace::find(const std::string& path) const {
    for (const auto& f : files)
        if (f.name == path) return &f;
    return nullptr;
}

bool file_tracing_available() {
    static const bool available = [] {
        bool ok = std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0;
        if (!ok) std::fprintf(stderr, "strace is missing or may not trace here: the file checks are skipped\n");
        return ok;
    }();
    return available;
}

std::vector<std::string> traced_argv(const std::string& log_prefix, const std::vector<std::string>& argv) {
    std::vector<std::string> traced{"strace", "-ff", "-qq", "-y", "-s", "0", "--seccomp-bpf", "-e", "signal=none",
                                    "-e", std::string("trace=") + TRACED_CALLS, "-o", log_prefix, "--"};
    traced.insert(traced.end(), argv.begin(), argv.end());
    return traced;
}

FileTrace read_file_trace(const std::string& log_prefix) {
    TraceReader reader;
    for (const auto& log : trace_logs(log_prefix)) {
        reader.next_log();
        std::ifstream in(log);
        for (std::string text; std::getline(in, text);) reader.line(text);
        std::remove(log.c_str());
    }
    return reader.trace();
}

}  // namespace zuktest
