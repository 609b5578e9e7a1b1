#include "driver/receive_output.h"

#include <cstdio>

#include "driver/receive.h"
#include "driver/run_end.h"
#include "format/framing.h"
#include "support/console.h"
#include "support/exit.h"
#include "support/file_kind.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/pager.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/status_stream.h"
#include "support/tempfiles.h"
#include "support/shown_text.h"

namespace zuk {

namespace {

constexpr const char EYES_ONLY[] = "_CONSOLE";

// The final data may be the user's own input (a signed file read with
// option d, or plain text shown with option m). Moving it would take the
// input away from its name, so such data is first copied into a working file.
std::string own_copy(const std::string& final_data) {
    if (is_registered_tempfile(final_data)) return final_data;
    std::string copy;
    if (int made = tempfile(TMP_WIPE | TMP_UNNAMED, copy); made != TEMP_OK) {
        end_run_if_ending(made);
        return "";
    }
    if (copy_named_file(final_data, copy) < 0) {
        rmtemp(copy);
        return "";
    }
    return copy;
}

// The sender chose the name in the literal packet: only its file-name part
// is used, so that a received file is stored in the current directory and
// nowhere else, with its control bytes (an escape sequence, a bell, a line
// feed) made '_'. "", "." and ".." name no file: "" is given back for them.
std::string stored_name(const std::string& literal_name) {
    std::string name = name_part(literal_name);
    if (name == "." || name == "..") return "";
    return safe_file_name(name);
}

// Tells when plaintext looks like a key, an archive or more ciphertext and,
// with `offer`, offers the extension that fits: the suggested name, or ""
// for none.
std::string suggest_for_content(const std::string& data, const std::string& out_name, bool offer) {
    uint8_t head[8];
    read_file_head(data, head, sizeof head);
    if (head[0] == CTB_PUBLIC_KEY_BYTE) {
        msg("\nPlaintext file '%s' looks like it contains a public key.", out_name.c_str());
        return offer ? suggest_rename(out_name, ".zuk") : "";
    }
    ArchiveKind kind = archive_kind(head);
    if (kind != ArchiveKind::NONE) {
        msg("\nPlaintext file '%s' looks like a %s file.", out_name.c_str(), archive_kind_name(kind));
        return offer ? suggest_rename(out_name, archive_kind_ext(kind)) : "";
    }
    int type = packet_type(head[0]);
    if ((head[0] & 0x80) && (type == 1 || type == 2 || type == 9)) {
        msg("\n\aOutput file '%s' may contain more ciphertext or signature.", out_name.c_str());
        return offer ? suggest_rename(out_name, ".zuk") : "";
    }
    return "";
}

int store(const std::string& data, const std::string& literal_name, read_verdict& verdict) {
    RunFlags& rf = run_flags();
    Settings& s = settings();
    std::string out_name = rf.input_name;
    if (rf.output_file.empty()) {
        strip_ext(out_name);
    } else {
        if (rf.output_file == "/dev/null") {
            rmtemp(data);
            return 0;
        }
        rf.filter_mode = rf.output_file == "-";
        out_name = rf.output_file;
    }
    if (!rf.preserve_name) {
        if (rf.filter_mode) {
            int status = file_to_stdout(data);
            rmtemp(data);
            if (status < 0) {
                set_exitcode(3);
                return -1;
            }
            return 0;
        }
    } else if (!stored_name(literal_name).empty()) {
        out_name = stored_name(literal_name);
    }

    std::string working = own_copy(data);
    if (working.empty()) {
        rmtemp(data);
        set_exitcode(3);
        return -1;
    }
    if (!s.quiet) {
        if (!s.verbose) msg("\nPlaintext filename: %s", out_name.c_str());
        // A name the user gave with -o is kept as given.
        std::string suggested = suggest_for_content(working, out_name, rf.output_file.empty());
        if (!suggested.empty()) out_name = suggested;
    }
    if (save_output(working, out_name, verdict).empty()) {
        rmtemp(working);
        set_exitcode(3);
        return -1;
    }
    if (!s.quiet) msg("\n");
    return 0;
}

int show(const std::string& data, const std::string& literal_name, read_verdict& verdict) {
    RunFlags& rf = run_flags();
    Settings& s = settings();
    const bool eyes_only = literal_name == EYES_ONLY;
    if (eyes_only) {
        msg("\n\nThis message is marked \"For your eyes only\".  Display now (Y/n)? ");
        if (s.BATCHMODE || rf.filter_mode || !get_yes_no("display_eyes_only", 'y')) {
            msg("\n");
            rmtemp(data);
            return 0;
        }
    }
    msg(s.quiet ? "\n" : "\n\nPlaintext message follows...\n");
    msg("------------------------------\n");
    std::fflush(msg_stream());
    page_file(data, eyes_only);
    if (eyes_only) {
        clear_screen();
        rmtemp(data);
        return 0;
    }
    if (!s.quiet && !s.BATCHMODE) {
        msg("Save this file permanently (y/N)? ");
        if (get_yes_no("save_file", 'n')) {
            std::string stored = stored_name(literal_name);
            msg("Enter filename to save file as: ");
            if (!stored.empty()) msg("[%s]: ", stored.c_str());
            std::string name = get_line_text("output_name", 255);
            if (name.empty()) name = stored;
            if (!name.empty()) {
                std::string working = own_copy(data);
                if (working.empty() || save_output(working, name, verdict).empty()) {
                    if (!working.empty()) rmtemp(working);
                    rmtemp(data);
                    set_exitcode(3);
                    return -1;
                }
            }
            return 0;
        }
    }
    rmtemp(data);
    return 0;
}

int dispose(const std::string& final_data, const std::string& literal_name, read_verdict& verdict) {
    if (run_flags().display_only || literal_name == EYES_ONLY)
        return show(final_data, literal_name, verdict);
    return store(final_data, literal_name, verdict);
}

}  // namespace

int store_plaintext(const std::string& final_data, const std::string& literal_name,
                    read_verdict& verdict) {
    if (!settings().HOLDOUTPUT) return dispose(final_data, literal_name, verdict);
    // Kept in its working file, wiped when removed and without a name (but
    // for a display's, which a pager opens by name), until the verdict on
    // the whole run is known.
    verdict.held.push_back({final_data, literal_name});
    return 0;
}

int release_held_outputs(read_verdict& verdict) {
    std::vector<held_output> held = std::move(verdict.held);
    verdict.held.clear();
    if (held.empty()) return 0;
    if (!may_release_output(verdict)) {
        for (const held_output& output : held) rmtemp(output.data);
        verdict.withheld = true;
        status_line("PLAINTEXT_WITHHELD");
        msg("\nThe plaintext is not released: not every block read carried a good signature, "
            "or the read policy was not met (setting HOLDOUTPUT).\n");
        return 0;
    }
    for (const held_output& output : held)
        if (dispose(output.data, output.literal_name, verdict) < 0) return -1;
    return 0;
}

std::string save_output(const std::string& working, const std::string& wanted,
                        read_verdict& verdict) {
    std::string name = wanted;
    if (stored_by_run(verdict, name) && path_exists(name)) {
        // An earlier block of this file lies there: FORCE was given for
        // the files the run found, not for its own outputs.
        name = ask_output_name(name, false, true, false);
        if (name.empty()) return "";
    }
    std::string saved = savetemp(working, name);
    if (!saved.empty()) verdict.stored.push_back(saved);
    return saved;
}

void clear_screen() {
    static const char controls[] = "\n\x1b[0;0H\x1b[J\r           \r";
    std::fputs(controls, msg_stream());
    std::fflush(msg_stream());
}

}  // namespace zuk
