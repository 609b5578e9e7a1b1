/*
 * Gives a fuzz target a fresh run state, files in a per-process scratch directory, and a way back
 * when the tool tries to exit. A target calls reset_run_state first, then sets its options and
 * places its files, passes the stage to run_guarded, and ends with clear_scratch. The final-exit
 * hook and the guard share two file-level variables, so one guarded run can be active at a time.
 * Fixture copies may survive between inputs if the target names them in the keep list.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "crypto/passphrase.h"
#include "driver/run_reset.h"
#include "support/console.h"
#include "support/copies.h"
#include "support/exit.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zukfuzz {

namespace {

// Points into the stack frame of run_guarded and is null outside a guarded run.
sigjmp_buf* active_guard = nullptr;
int guarded_code = 0;

// Installed as the final exit, it never returns to its caller. The code is stored in a static,
// which keeps its value across the jump, and the 1 makes sigsetjmp return nonzero.
void leave_run(int code) {
    guarded_code = code;
    siglongjmp(*active_guard, 1);
}

// The directory is emptied first because rmdir refuses one that still has entries.
void remove_scratch() {
    clear_scratch({});
    rmdir(scratch_dir().c_str());
}

// ZUKFUZZ_SCRATCH names the directory to make it in (run.sh gives each run
// one, and removes it with whatever workers killed at the end left there).
std::string make_scratch_dir() {
    const char* given = std::getenv("ZUKFUZZ_SCRATCH");
    std::string base = given && *given ? given : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string templ = base + "/zukfuzz.XXXXXX";
    // mkdtemp replaces the X characters in place, so templ holds the real path afterwards.
    if (!mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    std::atexit(remove_scratch);
    // Help files ("language.txt") are looked for here.
    setenv("ZUKPATH", templ.c_str(), 1);
    return templ;
}

// The tool's messages: thrown away, unless ZUKFUZZ_SHOW is set (to look
// at what a saved input does).
FILE* message_stream() {
    static FILE* f = std::getenv("ZUKFUZZ_SHOW") ? stderr : std::fopen("/dev/null", "w");
    return f;
}

// Reads from this descriptor meet end of file at once, so a console prompt cannot leave the fuzzer
// waiting.
int null_fd() {
    static int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd;
}

}  // namespace

const std::string& scratch_dir() {
    // Never destroyed: the exit handler that removes the directory runs
    // after the destructors of statics made before it was registered.
    static const std::string* dir = new std::string(make_scratch_dir());
    return *dir;
}

std::string scratch_file(const std::string& name) { return scratch_dir() + "/" + name; }

std::string put_file(const std::string& name, std::string_view bytes) {
    std::string path = scratch_file(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Reading and rewriting the keyrings for every input is avoided while the copy is unchanged. The
// match uses the scratch name, not the fixture name, so one scratch name must stand for one
// fixture throughout the process.
std::string put_fixture(const std::string& name, const std::string& as) {
    // The copies made, with the size and modification time they were left
    // with: a copy that still has both is taken as untouched.
    struct Copy {
        std::string as;
        off_t size;
        timespec mtime;
    };
    static std::vector<Copy> copies;
    const std::string path = scratch_file(as);
    struct stat st {};
    const bool present = stat(path.c_str(), &st) == 0;
    for (const Copy& c : copies) {
        if (c.as == as && present && st.st_size == c.size && st.st_mtim.tv_sec == c.mtime.tv_sec &&
            st.st_mtim.tv_nsec == c.mtime.tv_nsec)
            return path;
    }
    std::ifstream in(std::string(ZUK_FUZZ_FIXTURES) + "/" + name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "missing fixture %s\n", name.c_str());
        std::abort();
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    put_file(as, bytes.str());
    // The earlier stat described the former file or none; this one records the new copy, and the
    // old record is dropped so that a name has one entry.
    stat(path.c_str(), &st);
    std::erase_if(copies, [&](const Copy& c) { return c.as == as; });
    copies.push_back({as, st.st_size, st.st_mtim});
    return path;
}

// Names are gathered before anything is unlinked, so the directory does not change while it is
// being read.
void clear_scratch(const std::vector<std::string>& keep) {
    DIR* dir = opendir(scratch_dir().c_str());
    if (!dir) return;
    std::vector<std::string> doomed;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool kept = false;
        for (const std::string& k : keep) kept = kept || k == name;
        if (!kept) doomed.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : doomed) unlink(scratch_file(name).c_str());
}

// Input without a mark gives one piece, which may be empty, so parts[0] exists. A mark at the very
// end adds an empty last piece. The pieces are views into data and last no longer than it does.
std::vector<std::string_view> split_parts(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    for (size_t at; (at = rest.find(PART_SEPARATOR)) != std::string_view::npos;) {
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + PART_SEPARATOR.size());
    }
    parts.push_back(rest);
    return parts;
}

void reset_run_state() {
    // Makes the directory, and with it sets ZUKPATH, before the tool's state is reset.
    scratch_dir();
    // The zuk:: prefix is essential: without it this function would call itself.
    zuk::reset_run_state();
    zuk::set_msg_stream(message_stream());
    zuk::set_console_for_test(null_fd(), message_stream());
    zuk::set_scratch_dir(scratch_dir());
    zuk::set_output_place("");
}

void give_fixture_pass_phrases() {
    // Without the wipe the given list would grow by three keys with each input.
    zuk::wipe_pass_lists();
    for (const char* phrase : {"alice pass", "bob pass", "secret words"}) {
        uint8_t key[zuk::PASSKEYSIZE];
        zuk::hash_pass_phrase(phrase, std::strlen(phrase), key);
        zuk::given_pass_append(key);
    }
}

// A stage that returns and one that exits both continue below the if, so the cleanup is shared.
// Calls must not be nested, as the inner one would clear the guard and the exit hook of the outer.
int run_guarded(const std::function<void()>& stage) {
    sigjmp_buf guard;
    guarded_code = -1;
    if (sigsetjmp(guard, 1) == 0) {
        active_guard = &guard;
        zuk::set_final_exit(leave_run);
        stage();
    }
    const int code = guarded_code;
    active_guard = nullptr;
    // The hook goes together with the guard, because leave_run uses active_guard without a null
    // check.
    zuk::set_final_exit(nullptr);
    zuk::cleanup_tempfiles();
    zuk::reset_tempfiles();
    return code;
}

}  // namespace zukfuzz
