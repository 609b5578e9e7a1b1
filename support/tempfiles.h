// The registry of working files: every intermediate file of a run is made
// by tempfile and disposed of by rmtemp, savetemp or, at the latest,
// cleanup_tempfiles (called by exitZUK, also from the interrupt handler).
// Also the overwrite dialogue for output names that exist already, and the
// replacement of a file with a ".bak" backup.
#pragma once

#include <string>

#include "support/run_status.h"

namespace zuk {

constexpr int TMP_WIPE = 1;     // may hold plaintext: wiped before removal
constexpr int TMP_INUSE = 2;    // set on every row in use
constexpr int TMP_SCRATCH = 4;  // a scratch file, made in the TMP directory
// Unnamed (O_TMPFILE) where the file system allows it: the name given back
// is that of its descriptor in /proc/self/fd, which only this process can
// open, and savetemp links it to its output name. A run killed outright
// (SIGKILL) leaves nothing readable by name. Never for a file that another
// program opens by name (an external pager) or that is renamed directly.
constexpr int TMP_UNNAMED = 8;
constexpr int MAX_TEMP_FILES = 8;

// The directory for scratch files ("" or none: the output's directory).
// A '/' is appended unless the value ends with '/'.
void set_scratch_dir(const std::string& dir);
// Working files that are not scratch files go beside this output name and
// take its base name (cut to 10 characters) as prefix; "" puts them in the
// scratch directory with the prefix unchanged.
void set_output_place(const std::string& output_name);

// Statuses of tempfile besides TEMP_CANNOT_CREATE (support/run_status.h),
// which it gives when the file cannot be created even in the scratch
// directory, after the message.
constexpr int TEMP_OK = 0;
// Every row or all 100 numbers are taken (said): the caller gives up its
// stage.
constexpr int TEMP_UNAVAILABLE = -123;

// Makes a new empty working file (O_EXCL, O_NOFOLLOW, mode 0600) and
// registers it; flags are TMP_WIPE and/or TMP_SCRATCH. TEMP_OK with its
// name in name, or a status after the message, name untouched.
int tempfile(int flags, std::string& name);
// Removes a registered working file (wiping it first when TMP_WIPE); a name
// that is not registered, or not a working-file name, is left alone.
void rmtemp(const std::string& name);
// Moves a working file to the wanted name (through ask_output_name when it
// exists): the name it now lies under, or "" on failure (file left as is).
std::string savetemp(const std::string& working, const std::string& wanted);
// rmtemp on every row in use. Allocates nothing: safe in a signal handler.
void cleanup_tempfiles();
// "Can't create output file '...'": a working file that could not be moved
// or copied to its output name.
void cant_create_output_msg(const std::string& name);
// True when name is a registered working file.
bool is_registered_tempfile(const std::string& name);
// Frees the row of a registered working file without touching the file
// (for a stage that has moved it into place itself).
void forget_tempfile(const std::string& name);
// The user's file the working files made from now on are made from (the
// input of a send or a read, a key file from standard input); "" for none.
void set_working_files_origin(const std::string& name);
// The name a message gives a file: for a working file made from one of the
// user's files, that file's name (the user never made the working file and
// cannot look for it); any other name as it is.
std::string shown_name(const std::string& name);
// Forgets every row, the naming state and the backups made, without
// touching files (tests).
void reset_tempfiles();

// The name to write to: name itself when no such file exists; otherwise
// decided by BATCHMODE / FORCE or by asking. "" when the user gives up or
// batch mode forbids overwriting. once: a typed name is taken without
// testing it again; remove: an existing file to be overwritten is removed;
// honour_force false: FORCE does not apply (the question is asked, and
// batch mode refuses).
std::string ask_output_name(const std::string& name, bool once, bool remove,
                            bool honour_force = true);
// Replaces target by the working file and keeps the old target as
// target-with-".bak": the target name always holds the old or the new file,
// never none and never a partial one. A target that is a symbolic link is
// replaced at the end of its chain of links, the link left as it is. The first replacement of a target in
// a run makes the backup; later ones in the same run keep it, so the ".bak"
// is the file as the run found it. 0, or -1 (target untouched).
int replace_with_backup(const std::string& working, const std::string& target);
// Forgets which targets got their backup in this run (tests).
void forget_backups();
// Test seam: called by replace_with_backup while the old file's backup
// stands under its staging name, before the new file takes the target's
// name; nullptr (the default) for none.
void set_replacement_seam(void (*seam)());
// Offers to give name the extension ext: the new name on yes, "" when name
// ends with ext already, when the new name exists, or on no.
std::string suggest_rename(const std::string& name, const std::string& ext);

}  // namespace zuk
