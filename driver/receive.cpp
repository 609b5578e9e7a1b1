#include "driver/receive.h"

#include <cstdio>
#include <string>

#include "armor/armor.h"
#include "driver/receive_output.h"
#include "driver/run_end.h"
#include "driver/stage_progress.h"
#include "format/framing.h"
#include "keycmds/add_keys.h"
#include "keyring/list_keys.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "packets/literal_strip.h"
#include "packets/pk_encrypt.h"
#include "packets/sigcheck.h"
#include "support/console.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// A key file met while reading: list it, then offer to add it.
int received_keys(const std::string& current, uint8_t ctb) {
    RunFlags& rf = run_flags();
    Settings& s = settings();
    msg("\nFile contains key(s).  Contents follow...");
    if (int listed = list_keyring("", current, true, false); listed < 0) {
        end_run_if_ending(listed);
        set_exitcode(15);
        return -1;
    }
    if ((rf.filter_mode && !rf.preserve_name) || s.BATCHMODE) return 0;
    const std::string& keyring = ctb == CTB_SECRET_KEY_BYTE ? s.SECRING : s.PUBRING;
    msg("\nDo you want to add this keyfile to keyring '%s' (y/N)? ", keyring.c_str());
    if (!get_yes_no('n')) return 0;
    int added = add_keys_from_file(current, keyring);
    if (added >= 0) return 0;
    end_run_if_ending(added);
    msg("\aKeyring add error. ");
    set_exitcode(12);
    return -1;
}

// One packet file being read: the current file (at first the input, then
// each stage's output), the stage output ("" while there is none), and
// what the stages found.
struct UnwrapRun {
    UnwrapRun(const std::string& input_, sigcheck_state& check_) : input(input_), check(check_), current(input_) {}
    const std::string& input;
    sigcheck_state& check;   // the run's signature-check state
    std::string current;
    std::string output;
    std::string literal_name;
    std::string final_data;  // set when the loop reaches plain data
    bool nested = false;     // the last stage's output must itself be a packet file
    bool handled = false;    // a stage has run on this file
    uint8_t ctb = 0;         // the current file's first byte
    int result = 0;          // the reading's result when a stage stops it
};

// What a stage tells the reading loop.
enum class StageEnd {
    RAN,    // the stage ran: its output is read on when nested, else it is final
    LEAVE,  // leave the loop with no stage run on this packet
    STOP,   // the reading ends here with the run's result
};

// A failed stage gives back its output and its input (rmtemp leaves
// files that are not working files alone), so that each block of a
// multi-block file frees what it took. -1, with the exit code stored.
int fail_block(UnwrapRun& run, int code) {
    if (!run.output.empty()) rmtemp(run.output);
    rmtemp(run.current);
    set_exitcode(code);
    return -1;
}

StageEnd stop(UnwrapRun& run, int result) {
    run.result = result;
    return StageEnd::STOP;
}

StageEnd failed(UnwrapRun& run, int code) { return stop(run, fail_block(run, code)); }

// The stage output is not needed: the current file is the final data.
StageEnd keep_current(UnwrapRun& run) {
    rmtemp(run.output);
    run.output.clear();
    run.final_data = run.current;
    run.nested = false;
    return StageEnd::LEAVE;
}

void announce_signature(const UnwrapRun& run) {
    if (!settings().quiet && run.check.charset_retry != 2)
        msg("\nFile has signature.  Public key is required to check signature.\n");
}

void add_to_block(signature_report& block, const signature_report& found) {
    block.good = block.good || found.good;
    block.bad = block.bad || found.bad;
}

// block collects what the signature checks found.
StageEnd signature_stage(UnwrapRun& run, signature_report& block) {
    const RunFlags& rf = run_flags();
    if (rf.decrypt_only) {
        // The signed data is the final data as it stands.
        StageEnd end = keep_current(run);
        if (!settings().quiet) msg("\nThis file has a signature, which will be left in place.\n");
        return end;
    }
    announce_signature(run);
    signature_report found;
    int status = watch_stage(run.current, run.output, [&] {
        return check_signaturefile(run.current, run.output, rf.detached_signature, &run.literal_name, &found,
                                   &run.check);
    });
    add_to_block(block, found);
    end_run_if_ending(status);
    if (status < 0) return failed(run, 30);
    if (found.separate) {
        rmtemp(run.output);
        rmtemp(run.current);
        msg("\n");
        return stop(run, 0);
    }
    run.nested = status > 0;
    return StageEnd::RAN;
}

// After a stage whose inflated data went through the literal stripper and
// held a literal packet: its output is the plaintext, and what the literal
// stage and the signature check found is told now, after the stage's own
// messages. The stripper's source and sink are named as the stage's output,
// which the plaintext went into.
StageEnd stripped_literal(UnwrapRun& run, literal_strip& ls, signature_report& block) {
    if (ls.signature_taken) {
        announce_signature(run);
        signature_report found;
        int status = check_signaturefile(ls, run.output, run.output, &found, &run.check);
        add_to_block(block, found);
        end_run_if_ending(status);
        if (status < 0) return failed(run, 30);
    } else {
        trace_strip_literal(run.output, run.output);
        if (report_literal_strip(ls, run.output) < 0) return failed(run, 3);
        settings().TEXTMODE = ls.mode;
    }
    run.literal_name = ls.name;
    run.nested = false;
    return StageEnd::RAN;
}

// A stage that inflates on the way (deciphering a CKE packet with a
// compressed packet inside, or the compressed packet itself): stage(ls) runs
// it with its data going through the literal stripper ls, which strips a
// literal packet on the way, and takes a signature ahead of it for its
// check, except where the signature must stay in place (-d), be written out
// apart, or be read again under the other character set. A failure ends
// with the exit code of the part that failed (the stage's own: failure_code).
template <class Stage>
StageEnd inflating_stage(UnwrapRun& run, signature_report& block, int failure_code, Stage stage) {
    const RunFlags& rf = run_flags();
    literal_strip ls;
    ls.pass_other = true;
    ls.accept_signature = !rf.decrypt_only && !rf.detached_signature && run.check.charset_retry == 0;
    int status = watch_stage(run.current, run.output, [&] { return stage(&ls); });
    if (status < 0) return failed(run, status == DECRYPT_INFLATE_FAILED ? 33 : failure_code);
    if (ls.stripped) return stripped_literal(run, ls, block);
    run.nested = status > 0;
    return StageEnd::RAN;
}

StageEnd decrypt_stage(UnwrapRun& run, signature_report& block) {
    if (!settings().quiet) msg("\nFile is encrypted.  Secret key is required to read it. ");
    return inflating_stage(run, block, 31,
                           [&](literal_strip* ls) { return decryptfile(run.current, run.output, true, ls); });
}

StageEnd conventional_stage(UnwrapRun& run, signature_report& block) {
    if (!settings().quiet) msg("\nFile is conventionally encrypted.  ");
    return inflating_stage(run, block, 32,
                           [&](literal_strip* ls) { return idea_decryptfile(run.current, run.output, true, ls); });
}

StageEnd decompress_stage(UnwrapRun& run, signature_report& block) {
    return inflating_stage(run, block, 33,
                           [&](literal_strip* ls) { return decompress_file(run.current, run.output, ls); });
}

StageEnd literal_stage(UnwrapRun& run) {
    char mode = 'b';
    auto strip = [&] { return strip_literal(run.current, run.output, &run.literal_name, &mode); };
    if (watch_stage(run.current, run.output, strip) < 0)
        return failed(run, 3);
    settings().TEXTMODE = mode;
    run.nested = false;
    return StageEnd::RAN;
}

// keys tells that the file held keys, which were listed and offered.
StageEnd key_stage(UnwrapRun& run, bool& keys) {
    if (run_flags().decrypt_only) return keep_current(run);
    rmtemp(run.output);
    run.output.clear();
    keys = true;
    int result = received_keys(run.current, run.ctb);
    rmtemp(run.current);
    return stop(run, result);
}

// The stage for the packet type of the current file's first byte.
StageEnd run_stage(UnwrapRun& run, signature_report& block, bool& keys) {
    int type = packet_type(run.ctb);
    if (type == CTB_SESSION_KEY) return decrypt_stage(run, block);
    if (type == CTB_SIGNATURE) return signature_stage(run, block);
    if (type == CTB_CKE) return conventional_stage(run, block);
    if (type == CTB_COMPRESSED) return decompress_stage(run, block);
    if (type == CTB_LITERAL_DATA || type == CTB_LITERAL_DATA_ALT) return literal_stage(run);
    if (run.ctb == CTB_SECRET_KEY_BYTE || run.ctb == CTB_PUBLIC_KEY_BYTE) return key_stage(run, keys);
    return StageEnd::LEAVE;  // a packet this loop does not read
}

// After the loop: the data the stages left is the final data, or the file
// was none this loop reads -> 0, or -1 with the exit code stored.
int settle_final_data(UnwrapRun& run) {
    const RunFlags& rf = run_flags();
    if (run.nested) {
        msg_raw("\a\nERROR: Nested data has unexpected format.  CTB=0x%02X\n", run.ctb);
        return fail_block(run, 3);
    }
    if (!run.final_data.empty()) return 0;
    // The first packet is of a kind no stage reads (a user ID or trust
    // packet, say): nothing came out, so there is nothing to store.
    bool unreadable_packet = (run.ctb & 0x80) && !run.handled;
    if (run.output.empty() || unreadable_packet) {
        if (!unreadable_packet && (rf.filter_mode || rf.display_only)) {
            run.final_data = run.input;
            return 0;
        }
        msg("\a\nError: '%s' is not a ciphertext, signature, or key file.\n", rf.input_name.c_str());
        return fail_block(run, 3);
    }
    rmtemp(run.current);
    run.final_data = run.output;
    return 0;
}

// One packet file, up to its plain data: 0 on success, -1 with the exit
// code stored. `block` collects what its signature checks found; `keys`
// tells that the file held keys, which were listed and offered.
int read_block(const std::string& input, read_verdict& verdict, signature_report& block, bool& keys,
               sigcheck_state& check) {
    UnwrapRun run(input, check);
    for (;;) {
        if (read_file_head(run.current, &run.ctb, 1) < 0) {
            msg("\n\aCan't open ciphertext file '%s'\n", shown_name(run.current).c_str());
            set_exitcode(2);
            return -1;
        }
        if (!(run.ctb & 0x80)) break;
        // What a stage writes may be plaintext: unnamed, so that a run
        // killed outright leaves none of it readable by name, except for a
        // display, which an external pager opens by name.
        const int made = tempfile(TMP_WIPE | (run_flags().display_only ? TMP_SCRATCH : TMP_UNNAMED), run.output);
        end_run_if_ending(made);
        if (made != TEMP_OK) return fail_block(run, 3);
        StageEnd end = run_stage(run, block, keys);
        if (end == StageEnd::STOP) return run.result;
        if (end == StageEnd::LEAVE) break;
        run.handled = true;
        if (!run.nested) break;
        rmtemp(run.current);
        run.current = run.output;
    }
    if (settle_final_data(run) != 0) return -1;
    return store_plaintext(run.final_data, run.literal_name, verdict);
}

}  // namespace

int unwrap_packets(const std::string& input, read_verdict& verdict, sigcheck_state& check) {
    signature_report block;
    bool keys = false;
    int status = read_block(input, verdict, block, keys, check);
    note_block(verdict, block, keys);
    return status;
}

void unwrap_armor(const std::string& input, read_verdict& verdict, sigcheck_state& check) {
    RunFlags& rf = run_flags();
    Settings& s = settings();
    armor_place place;
    int successes = 0;
    for (;;) {
        std::string work;
        if (int made = tempfile(0, work); made != TEMP_OK) {
            end_run_if_ending(made);
            usage_exit();
        }
        set_clearsig_active(false);
        armor_charset_header header;  // the first reading takes a clear-signed block's character set
        header.use = true;
        const armor_place block_start = place;
        if (int read = watch_stage(input, work, [&] { return de_armor_file(input, work, place, &header); });
            read != 0) {
            end_run_if_ending(read);
            msg("\n\aError: Transport armor stripping failed for file %s\n", input.c_str());
            set_exitcode(1);
            usage_exit();
        }
        if (!s.KEEPBINARY && !rf.dearmor_only) {
            const bool charset_named = !header.charset.empty();
            if (charset_named) check.charset_retry = 1;
            // A first reading that asks for the second one does not count.
            read_verdict first = verdict;
            if (unwrap_packets(work, first, check) >= 0) ++successes;
            rmtemp(work);
            if (!charset_named || check.charset_retry != 2) verdict = first;
            if (charset_named && check.charset_retry == 2) {
                // The signature failed with the named character set: read
                // the block again as it stands.
                work.clear();
                if (int made = tempfile(0, work); made != TEMP_OK) {
                    end_run_if_ending(made);
                    usage_exit();
                }
                header.use = false;
                armor_place again = block_start;
                int read = watch_stage(input, work, [&] { return de_armor_file(input, work, again, &header); });
                end_run_if_ending(read);
                if (read != 0)
                    note_block(verdict, signature_report{}, false);  // read, and unproven
                else if (unwrap_packets(work, verdict, check) >= 0)
                    ++successes;
                rmtemp(work);
            }
            check.charset_retry = 0;
        } else {
            std::string name;
            if (rf.dearmor_only && !rf.output_file.empty()) {
                if (rf.output_file == "-") {
                    if (file_to_stdout(work) < 0) {
                        set_exitcode(3);
                        usage_exit();
                    }
                    rmtemp(work);
                    return;
                }
                name = rf.output_file;
            } else {
                name = name_part(input);
                replace_ext(name, ".zuk");
            }
            std::string saved = save_output(work, name, verdict);
            if (saved.empty()) {
                set_exitcode(3);
                usage_exit();
            }
            if (!s.quiet)
                msg("Stripped transport armor from '%s', producing '%s'.\n", input.c_str(), saved.c_str());
            if (rf.dearmor_only) {
                note_block(verdict, signature_report{}, false);
                ++successes;
            } else if (unwrap_packets(saved, verdict, check) >= 0) {
                ++successes;
            }
        }
        if (!armor_follows(input, place)) break;
        msg("\nLooking for next packet in '%s'...\n", input.c_str());
    }
    if (successes == 0) usage_exit();
}

}  // namespace zuk
