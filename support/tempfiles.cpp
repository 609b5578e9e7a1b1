// The working-file registry. Rows are fixed arrays so that the interrupt
// path (cleanup_tempfiles from exitZUK) never allocates.
#include "support/run_status.h"
#include "support/tempfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "support/copies.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/signal_safe.h"
#include "support/wipe.h"

namespace zuk {

namespace {

struct temp_entry {
    // What the stages open: the file's name, or for an unnamed file the
    // name of its descriptor in /proc/self/fd.
    char path[MAX_PATH_LEN + 1];
    // The ".$nn" name: the file's name, or for an unnamed file the name
    // its number stands for in traces (no file of that name is made).
    char name[MAX_PATH_LEN + 1];
    int fd = -1;  // an unnamed file: the descriptor that keeps it
    int flags;    // 0: the row is free
    int number;   // 0 to 99, the digits of the ".$nn" extension
    // The user's file the working file was made from, as messages name
    // it; never read on the interrupt path.
    std::string origin;
};

temp_entry temp_table[MAX_TEMP_FILES];
std::string working_origin;  // origin of the working files made from now on
std::string temp_dir;     // "" or ends with '/'
std::string output_dir;   // directory part of the current output, "" for the current directory
std::string temp_prefix = "zuktemp";

constexpr size_t MAX_PREFIX = 10;

// Numbers are unique across the whole registry, whatever directory the files lie in.
bool number_taken(int number) {
    for (const temp_entry& e : temp_table)
        if (e.flags != 0 && e.number == number) return true;
    return false;
}

// Compares the text of the names, so a file must be asked for under the very path tempfile
// returned.
int find_row(const char* name) {
    for (int i = 0; i < MAX_TEMP_FILES; i++)
        if (temp_table[i].flags != 0 && std::strcmp(temp_table[i].path, name) == 0) return i;
    return -1;
}

// A working-file name has '$' third from its end (".$nn").
bool dollar_name(const char* name) {
    size_t n = std::strlen(name);
    // In "out.$07" the '$' is at n - 3, followed by the two digits.
    return n > 3 && name[n - 3] == '$';
}

// Trace line "<what> '<path>'\n" on the message stream; written with
// write(2) when the run is ending from the interrupt handler.
void trace(const char* what, const char* path) {
    if (!settings().verbose) return;
    if (in_signal_exit()) {
        int fd = msg_fd();
        safe_write(fd, what);
        safe_write(fd, " '");
        safe_write(fd, path);
        safe_write(fd, "'\n");
    } else {
        msg_raw("%s '%s'\n", what, path);
    }
}

// Wipes an unnamed file through its descriptor when it may hold plaintext,
// and lets it go: the file system frees it with the last descriptor.
void drop_unnamed(temp_entry& e) {
    if (e.flags & TMP_WIPE) overwrite_fd(e.fd);
    ::close(e.fd);
    e.fd = -1;
    e.flags = 0;
}

void remove_row(int i) {
    temp_entry& e = temp_table[i];
    if (!dollar_name(e.name)) {
        trace("rmtemp: not removing", e.name);
        return;
    }
    trace("rmtemp: removing", e.name);
    if (e.fd >= 0) {
        drop_unnamed(e);
        return;
    }
    if (e.flags & TMP_WIPE) overwrite_file_c(e.path);
    if (::unlink(e.path) == 0 || errno == ENOENT) {
        e.flags = 0;
        return;
    }
    int err = errno;
    if (settings().verbose) {
        if (in_signal_exit()) {
            safe_write(2, "\nrmtemp: Failed to remove ");
            safe_write(2, e.path);
            safe_write(2, "\nError: ");
            safe_write(2, strerror(err));
            safe_write(2, "\n");
        } else {
            std::fprintf(stderr, "\nrmtemp: Failed to remove %s", e.path);
            std::fprintf(stderr, "\nError: %s\n", strerror(err));
        }
    }
}

// A new unnamed file in dir ("" for the current directory) that only this
// process can reach, through /proc/self/fd, until it is linked to a name:
// the descriptor, or -1 where the file system or a missing /proc does not
// allow it.
int open_unnamed(const std::string& dir) {
    static const bool proc_fds = ::access("/proc/self/fd", X_OK) == 0;
    if (!proc_fds) return -1;
    return ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

void fill_row(temp_entry& e, const std::string& name, int number, int fd, int flags) {
    std::memcpy(e.name, name.c_str(), name.size() + 1);
    if (fd >= 0)
        std::snprintf(e.path, sizeof e.path, "/proc/self/fd/%d", fd);
    else
        std::memcpy(e.path, name.c_str(), name.size() + 1);
    e.fd = fd;
    e.number = number;
    e.origin = working_origin;
    e.flags = flags | TMP_INUSE;
    if (settings().verbose) msg_raw("tempfile: created '%s'\n", e.name);
}

// Gives the unnamed file of row i its output name (through
// ask_output_name): the final name, or "" (the row kept).
std::string link_unnamed(int i, const std::string& wanted) {
    temp_entry& e = temp_table[i];
    std::string final_name = ask_output_name(wanted, false, true);
    if (final_name.empty()) return "";
    if (settings().verbose) msg_raw("savetemp: renaming '%s' to '%s'\n", e.name, final_name.c_str());
    // Once the file has its name, the interrupt path must not wipe it; and
    // no signal may end the run half way through a copy under that name.
    StopSignalsHeld held;
    if (::linkat(AT_FDCWD, e.path, AT_FDCWD, final_name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        ::close(e.fd);
        e.fd = -1;
        e.flags = 0;
        return final_name;
    }
    // On another file system the bytes are copied, and the file let go.
    if (errno != EXDEV || move_file(e.path, final_name) != 0) {
        cant_create_output_msg(final_name);
        return "";
    }
    drop_unnamed(e);
    return final_name;
}

}  // namespace

void set_scratch_dir(const std::string& dir) {
    temp_dir = dir;
    // The slash lets tempfile join directory and prefix directly. An empty value stays empty, as a
    // lone '/' would mean the root directory.
    if (!temp_dir.empty() && temp_dir.back() != '/') temp_dir += '/';
}

void set_output_place(const std::string& output_name) {
    if (output_name.empty()) {
        // This is a copy, so set_scratch_dir has to be called first for its directory to be used
        // here.
        output_dir = temp_dir;
        return;
    }
    size_t start = name_part_offset(output_name);
    output_dir = output_name.substr(0, start);
    std::string base = output_name.substr(start);
    strip_ext(base);
    // A base of "letter_to_bob" (13 characters) becomes "letter_to_".
    if (base.size() > MAX_PREFIX) base.resize(MAX_PREFIX);
    temp_prefix = base;
}

int tempfile(int flags, std::string& made) {
    int row = -1;
    for (int i = 0; i < MAX_TEMP_FILES; i++)
        if (temp_table[i].flags == 0) {
            row = i;
            break;
        }
    if (row < 0) {
        std::fprintf(stderr, "\n\aOut of temporary files\n");
        return TEMP_UNAVAILABLE;
    }
    // A signal between making the file and registering it would leave the
    // file behind: the interrupt path sees the table only as a whole.
    StopSignalsHeld held;
    for (;;) {
        const std::string& dir = (flags & TMP_SCRATCH) && !temp_dir.empty() ? temp_dir : output_dir;
        std::string name;
        int number = 0;
        bool created = false;
        bool create_failed = false;
        for (; number < 100; number++) {
            if (number_taken(number)) continue;
            char ext[8];
            std::snprintf(ext, sizeof ext, ".%c%02d", '$', number);
            name = dir + temp_prefix + ext;
            if (path_exists(name)) continue;
            if (name.size() > MAX_PATH_LEN) {
                create_failed = true;
                break;
            }
            if (flags & TMP_UNNAMED) {
                int fd = open_unnamed(dir);
                if (fd >= 0) {
                    fill_row(temp_table[row], name, number, fd, flags);
                    made = temp_table[row].path;
                    return TEMP_OK;
                }
            }
            // Never reuse or follow a file someone else left there.
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                created = true;
                break;
            }
            if (errno == EEXIST) continue;  // made meanwhile: take the next number
            create_failed = true;
            break;
        }
        if (created) {
            fill_row(temp_table[row], name, number, -1, flags);
            made = temp_table[row].path;
            return TEMP_OK;
        }
        if (!create_failed) {
            msg_raw("\n\atempfile: cannot find unique name\n");
            return TEMP_UNAVAILABLE;
        }
        if (!(flags & TMP_SCRATCH)) {
            flags |= TMP_SCRATCH;
            continue;
        }
        msg("\n\aCannot create temporary file '%s'\n", name.c_str());
        return TEMP_CANNOT_CREATE;
    }
}

void cant_create_output_msg(const std::string& name) { msg("Can't create output file '%s'\n", name.c_str()); }

void rmtemp(const std::string& name) {
    int i = find_row(name.c_str());
    if (i >= 0) remove_row(i);
}

std::string savetemp(const std::string& working, const std::string& wanted) {
    if (working == wanted) return working;
    int i = find_row(working.c_str());
    if (i >= 0 && temp_table[i].fd >= 0) return link_unnamed(i, wanted);
    if (i >= 0 && !dollar_name(working.c_str())) {
        if (settings().verbose) msg_raw("savetemp: not renaming '%s' to '%s'\n", working.c_str(), wanted.c_str());
        return working;
    }
    std::string final_name = ask_output_name(wanted, false, true);
    if (final_name.empty()) return "";
    if (settings().verbose) msg_raw("savetemp: renaming '%s' to '%s'\n", working.c_str(), final_name.c_str());
    // A copy to another file system is made whole, or a signal that came
    // meanwhile ends the run with nothing under the output's name.
    StopSignalsHeld held;
    if (move_file(working, final_name) != 0) {
        cant_create_output_msg(final_name);
        return "";
    }
    if (i >= 0) temp_table[i].flags = 0;
    return final_name;
}

void cleanup_tempfiles() {
    // Goes through all rows even when one removal fails.
    for (int i = 0; i < MAX_TEMP_FILES; i++)
        if (temp_table[i].flags != 0) remove_row(i);
}

bool is_registered_tempfile(const std::string& name) { return find_row(name.c_str()) >= 0; }

void forget_tempfile(const std::string& name) {
    int i = find_row(name.c_str());
    if (i < 0) return;
    if (temp_table[i].fd >= 0) ::close(temp_table[i].fd);
    temp_table[i] = temp_entry{};
}

void set_working_files_origin(const std::string& name) { working_origin = name; }

std::string shown_name(const std::string& name) {
    int i = find_row(name.c_str());
    if (i < 0 || temp_table[i].origin.empty() || !dollar_name(temp_table[i].name)) return name;
    return temp_table[i].origin;
}

void reset_tempfiles() {
    for (temp_entry& e : temp_table) {
        if (e.flags != 0 && e.fd >= 0) ::close(e.fd);
        e = temp_entry{};
    }
    working_origin.clear();
    forget_backups();
    temp_dir.clear();
    output_dir.clear();
    temp_prefix = "zuktemp";
}

}  // namespace zuk
