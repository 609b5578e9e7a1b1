#include "driver/receive.h"

#include <cstdio>
#include <string>

#include "armor/armor.h"
#include "driver/receive_output.h"
#include "driver/stage_progress.h"
#include "keyring/add_keys.h"
#include "keyring/list_keys.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "packets/framing.h"
#include "packets/literal.h"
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

constexpr uint8_t SECRET_KEY_CTB = 0x95;
constexpr uint8_t PUBLIC_KEY_CTB = 0x99;

// A key file met while reading: list it, then offer to add it.
int received_keys(const std::string& current, uint8_t ctb) {
    RunFlags& rf = run_flags();
    Settings& s = settings();
    msg("\nFile contains key(s).  Contents follow...");
    if (list_keyring("", current, true, false) < 0) {
        set_exitcode(15);
        return -1;
    }
    if ((rf.filter_mode && !rf.preserve_name) || s.BATCHMODE) return 0;
    const std::string& keyring = ctb == SECRET_KEY_CTB ? s.SECRING : s.PUBRING;
    msg("\nDo you want to add this keyfile to keyring '%s' (y/N)? ", keyring.c_str());
    if (!get_yes_no('n')) return 0;
    if (add_keys_from_file(current, keyring) >= 0) return 0;
    msg("\aKeyring add error. ");
    set_exitcode(12);
    return -1;
}

// One packet file, up to its plain data: 0 on success, -1 with the exit
// code stored. `block` collects what its signature checks found; `keys`
// tells that the file held keys, which were listed and offered.
int read_block(const std::string& input, read_verdict& verdict, signature_report& block,
               bool& keys, sigcheck_state& check) {
    RunFlags& rf = run_flags();
    Settings& s = settings();
    std::string literal_name;
    bool nested = false;
    std::string output;         // the stage output, "" while there is none
    std::string current = input;
    std::string final_data;     // set when the loop reaches plain data
    bool handled = false;       // a stage has run on this file
    uint8_t ctb = 0;

    // A failed stage gives back its output and its input (rmtemp leaves
    // files that are not working files alone), so that each block of a
    // multi-block file frees what it took.
    auto fail = [&](int code) {
        if (!output.empty()) rmtemp(output);
        rmtemp(current);
        set_exitcode(code);
        return -1;
    };

    for (;;) {
        if (read_file_head(current, &ctb, 1) < 0) {
            msg("\n\aCan't open ciphertext file '%s'\n", current.c_str());
            set_exitcode(2);
            return -1;
        }
        if (!(ctb & 0x80)) break;
        output = tempfile(TMP_WIPE | (rf.display_only ? TMP_SCRATCH : 0));
        if (output.empty()) return fail(3);
        int status;
        int type = packet_type(ctb);
        if (type == CTB_SESSION_KEY) {
            if (!s.quiet) msg("\nFile is encrypted.  Secret key is required to read it. ");
            // An inner compressed packet is inflated on the way.
            status = watch_stage(output, [&] { return decryptfile(current, output, true); });
            if (status < 0) return fail(status == DECRYPT_INFLATE_FAILED ? 33 : 31);
            nested = status > 0;
        } else if (type == CTB_SIGNATURE) {
            if (rf.decrypt_only) {
                rmtemp(output);
                output.clear();
                final_data = current;
                nested = false;  // the signed data is the final data as it stands
                if (!s.quiet) msg("\nThis file has a signature, which will be left in place.\n");
                break;
            }
            if (!s.quiet && check.charset_retry != 2)
                msg("\nFile has signature.  Public key is required to check signature.\n");
            signature_report found;
            status = watch_stage(output, [&] {
                return check_signaturefile(current, output, rf.detached_signature, &literal_name, &found,
                                           &check);
            });
            block.good = block.good || found.good;
            block.bad = block.bad || found.bad;
            if (status < 0) return fail(30);
            if (found.separate) {
                rmtemp(output);
                rmtemp(current);
                msg("\n");
                return 0;
            }
            nested = status > 0;
        } else if (type == CTB_CKE) {
            if (!s.quiet) msg("\nFile is conventionally encrypted.  ");
            // An inner compressed packet is inflated, and a binary literal
            // packet inside it stripped, on the way.
            literal_result literal;
            status = watch_stage(output, [&] { return idea_decryptfile(current, output, true, &literal); });
            if (status < 0)
                return fail(status == DECRYPT_INFLATE_FAILED ? 33 : status == LITERAL_STRIP_FAILED ? 3 : 32);
            if (literal.stripped) {
                // The output is the plaintext, as after the literal stage.
                literal_name = literal.name;
                s.TEXTMODE = literal.mode;
                nested = false;
                handled = true;
                break;
            }
            nested = status > 0;
        } else if (type == CTB_COMPRESSED) {
            if (watch_stage(output, [&] { return decompress_file(current, output); }) < 0) return fail(33);
            nested = true;
        } else if (type == CTB_LITERAL_DATA || type == CTB_LITERAL_DATA_ALT) {
            char mode = 'b';
            if (watch_stage(output, [&] { return strip_literal(current, output, &literal_name, &mode); }) < 0)
                return fail(3);
            s.TEXTMODE = mode;
            nested = false;
            handled = true;
            break;
        } else if (ctb == SECRET_KEY_CTB || ctb == PUBLIC_KEY_CTB) {
            rmtemp(output);
            output.clear();
            if (rf.decrypt_only) {
                final_data = current;
                nested = false;
                break;
            }
            keys = true;
            int result = received_keys(current, ctb);
            rmtemp(current);
            return result;
        } else {
            break;  // a packet this loop does not read
        }
        handled = true;
        if (!nested) break;
        rmtemp(current);
        current = output;
    }

    if (nested) {
        msg_raw("\a\nERROR: Nested data has unexpected format.  CTB=0x%02X\n", ctb);
        return fail(3);
    }
    if (final_data.empty()) {
        // The first packet is of a kind no stage reads (a user ID or trust
        // packet, say): nothing came out, so there is nothing to store.
        bool unreadable_packet = (ctb & 0x80) && !handled;
        if (output.empty() || unreadable_packet) {
            if (!unreadable_packet && (rf.filter_mode || rf.display_only)) {
                final_data = input;
            } else {
                msg("\a\nError: '%s' is not a ciphertext, signature, or key file.\n",
                    rf.input_name.c_str());
                return fail(3);
            }
        } else {
            rmtemp(current);
            final_data = output;
        }
    }
    return store_plaintext(final_data, literal_name, verdict);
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
    long curline = 0;
    int successes = 0;
    for (;;) {
        std::string work = tempfile(0);
        if (work.empty()) usage_exit();
        set_clearsig_active(false);
        armor_charset_header header;  // the first reading takes a clear-signed block's character set
        header.use = true;
        const long block_start = curline;
        if (watch_stage(work, [&] { return de_armor_file(input, work, curline, &header); }) != 0) {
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
                work = tempfile(0);
                if (work.empty()) usage_exit();
                header.use = false;
                long again = block_start;
                if (watch_stage(work, [&] { return de_armor_file(input, work, again, &header); }) != 0)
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
        if (!armor_follows(input, curline)) break;
        msg("\nLooking for next packet in '%s'...\n", input.c_str());
    }
    if (successes == 0) usage_exit();
}

}  // namespace zuk
