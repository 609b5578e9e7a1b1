// Choosing where an output goes: the overwrite dialogue, the offer to
// rename a plaintext by what it holds, and replacing a keyring with a
// ".bak" backup kept.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/console.h"
#include "support/copies.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// The name typed in the last dialogue.
std::string typed_name;

// Targets that got their ".bak" in this run: a second replacement of the
// same file keeps the backup of the file as the run found it.
std::vector<std::string> backed_up;

void (*replacement_seam)() = nullptr;

bool backed_up_already(const std::string& target) {
    for (const std::string& t : backed_up)
        if (t == target) return true;
    return false;
}

// Flushes the file to the disk: 0, or -1 after the write-failure message
// (a file system that allocates late finds it full only now).
int fsync_path(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = ::fsync(fd);
    if (r != 0) write_failed_msg(fd, errno);
    ::close(fd);
    return r;
}

void fsync_dir_of(const std::string& name) {
    size_t cut = name_part_offset(name);
    std::string dir = cut ? name.substr(0, cut) : std::string(".");
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A copy of src under the new name dst (which must not exist), with src's
// permission bits, flushed to the disk: 0 or -1 (nothing left under dst).
int copy_exclusive(const std::string& src, const std::string& dst) {
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0) return -1;
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return -1;
    }
    int status = 0;
    char buf[8192];
    for (;;) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            status = -1;
            break;
        }
        if (r == 0) break;
        for (ssize_t done = 0; done < r;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(r - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                status = -1;
                break;
            }
            done += w;
        }
        if (status != 0) break;
    }
    if (status == 0 && ::fsync(out) != 0) status = -1;
    if (::close(out) != 0) status = -1;
    ::close(in);
    if (status != 0) ::unlink(dst.c_str());
    return status;
}

// True when the file and the folder of target lie on one file system, so
// that a rename can move the one to the other.
bool same_file_system(const std::string& file, const std::string& target) {
    const std::string dir = name_part_offset(target) ? target.substr(0, name_part_offset(target)) : ".";
    struct stat a {}, b {};
    return ::stat(file.c_str(), &a) == 0 && ::stat(dir.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

// A name for a new file in target's folder that no file has yet: name, or
// "" when the folder takes no new file.
std::string unused_name_beside(const std::string& target, const char* stem) {
    std::string name = target.substr(0, name_part_offset(target)) + stem + ".XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return "";
    ::close(fd);
    ::unlink(name.c_str());
    return name;
}

// The new file, where a rename can put it in place: the working file, or
// a copy of it beside the target when it lies on another file system
// ("" when the copy could not be made, nothing left of it).
std::string movable_copy(const std::string& working, const std::string& target) {
    if (same_file_system(working, target)) return working;
    std::string beside = unused_name_beside(target, ".zuknew");
    if (beside.empty() || copy_exclusive(working, beside) != 0) return "";
    return beside;
}

// The target's backup name: with ".bak" in place of its extension, or
// added when the target is named like a backup already (it would lose itself).
std::string backup_name(const std::string& target) {
    std::string backup = target;
    replace_ext(backup, ".bak");
    if (backup == target) backup += ".bak";
    return backup;
}

}  // namespace

std::string ask_output_name(const std::string& name, bool once, bool remove, bool honour_force) {
    std::string current = name;
    for (;;) {
        if (!path_exists(current)) return current;
        const Settings& s = settings();
        const bool force = honour_force && s.FORCE;
        if (s.BATCHMODE && !force) {
            msg("\n\aOutput file '%s' already exists.\n", current.c_str());
            if (honour_force) msg("Give the setting +force=on to overwrite it.\n");
            return "";
        }
        if (force) {
            if (remove) std::remove(current.c_str());
            return current;
        }
        msg("\n\aOutput file '%s' already exists.  Overwrite (y/N)? ", current.c_str());
        if (get_yes_no("overwrite", 'n')) {
            if (remove) std::remove(current.c_str());
            return current;
        }
        msg("\n");
        msg("Enter new file name:");
        msg(" ");
        typed_name = get_line_text("output_name", static_cast<int>(MAX_PATH_LEN));
        if (typed_name.empty()) return "";
        current = typed_name;
        if (once) return current;
    }
}

int replace_with_backup(const std::string& working, const std::string& target_name) {
    // A keyring reached through a symbolic link is replaced where the link
    // points, with its backup beside it: the link itself stays a link.
    const std::string target = resolve_links(target_name);
    if (is_tempfile_name(target)) {
        std::remove(target.c_str());
        return savetemp(working, target).empty() ? -1 : 0;
    }
    // The new file must be on the disk before it takes the target's name.
    if (fsync_path(working) != 0) return -1;
    // The copy beside the target and the staged backup have names the
    // working-file registry does not know: a signal that would end the run
    // waits until they are renamed or removed.
    StopSignalsHeld held;
    // Everything that can fail is done before the backup is made, so that a
    // replacement that fails leaves the old backup and makes no new one.
    const std::string source = movable_copy(working, target);
    if (source.empty()) {
        cant_create_output_msg(target);
        return -1;
    }
    auto fail = [&] {
        if (source != working) ::unlink(source.c_str());
        cant_create_output_msg(target);
        return -1;
    };
    // The backup is made under a name of its own and takes the backup's
    // name once the new file is in place. The old file keeps its name until
    // the new one replaces it in one step, so the target name always holds
    // a whole keyring.
    std::string staged;
    if (path_exists(target) && !backed_up_already(target)) {
        staged = unused_name_beside(target, ".zukbak");
        if (staged.empty() || (::link(target.c_str(), staged.c_str()) != 0 && copy_exclusive(target, staged) != 0))
            return fail();
    }
    if (replacement_seam) replacement_seam();
    if (std::rename(source.c_str(), target.c_str()) != 0) {
        if (!staged.empty()) ::unlink(staged.c_str());
        return fail();
    }
    if (!staged.empty()) {
        if (std::rename(staged.c_str(), backup_name(target).c_str()) == 0)
            backed_up.push_back(target);
        else
            ::unlink(staged.c_str());
    }
    if (source != working) {
        if (is_registered_tempfile(working))
            rmtemp(working);
        else
            ::unlink(working.c_str());
    }
    forget_tempfile(working);
    fsync_dir_of(target);
    return 0;
}

void forget_backups() { backed_up.clear(); }

void set_replacement_seam(void (*seam)()) { replacement_seam = seam; }

std::string suggest_rename(const std::string& name, const std::string& ext) {
    if (has_suffix(name, ext)) return "";
    typed_name = name;
    replace_ext(typed_name, ext);
    if (path_exists(typed_name)) return "";
    msg("\nShould '%s' be renamed to '%s' (Y/n)? ", name.c_str(), typed_name.c_str());
    return get_yes_no("rename_output", 'y') ? typed_name : "";
}

}  // namespace zuk
