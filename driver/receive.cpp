#include "driver/receive.h"

#include <cstdio>
#include <memory>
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
#include "support/copies.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/byte_pipe.h"
#include "support/spool.h"
#include "support/status_stream.h"
#include "support/stream_buffer.h"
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
    if (!get_yes_no("add_key_file", 'n')) return 0;
    int added = add_keys_from_file(current, keyring);
    if (added >= 0) return 0;
    end_run_if_ending(added);
    msg("\aKeyring add error. ");
    set_exitcode(12);
    return -1;
}

// One packet stream being read, block by block: the stream the stages read
// (at first the input, then the packets a stage passed on, held in a spool
// in memory or an unnamed working file), the working file the plaintext
// goes into, and what the stages found. No working file lies between the
// stages: each writes into the literal stripper, which sends a literal
// packet's data to the plaintext and further packets to the spool.
struct UnwrapRun {
    UnwrapRun(const std::string& input_, sigcheck_state& check_, bool rereadable_)
        : input(input_), check(check_), rereadable(rereadable_) {}
    ~UnwrapRun() { close_streams(); }
    UnwrapRun(const UnwrapRun&) = delete;
    UnwrapRun& operator=(const UnwrapRun&) = delete;

    // True while the stream read is the input file itself, which the key
    // commands and the output can take by name.
    bool reading_input_file() const { return rereadable && !held; }
    // Reads raw (closed with the run when owned) counting its bytes for
    // the progress line: false when no stream can be made over it.
    bool read_counted(FILE* raw, bool owned) {
        input_file = raw;
        owns_input = owned;
        counted = {file_source(raw), &done};
        counted_stream.source = counting(counted);
        current = stage_stream(open_source_stream(counted_stream));
        return current != nullptr;
    }
    void close_streams() {
        if (current) stage_close(current);
        current = nullptr;
        if (input_file && owns_input) stage_close(input_file);
        input_file = nullptr;
        if (plaintext_file) stage_close(plaintext_file);
        plaintext_file = nullptr;
    }

    const std::string& input;  // what messages call the stream (a file, or the armored file it comes from)
    sigcheck_state& check;   // the run's signature-check state
    const bool rereadable;   // the input is a file the stream was opened on (else a pipe)
    FILE* current = nullptr;
    FILE* input_file = nullptr;   // what the first stream reads
    bool owns_input = false;
    counted_source counted;       // the first stream, its bytes counted in done
    source_stream_state counted_stream;
    byte_count done{0};           // input bytes the stages have read, for the progress line
    long long total = 0;          // the input's size (0: not known)
    std::unique_ptr<spool> held;  // the packets being read, once a stage passed them on
    source_stream_state held_stream;
    std::string plaintext;   // the plaintext working file, made with its first byte
    FILE* plaintext_file = nullptr;
    std::string output_label;  // what the verbose trace calls the plaintext: the output's name
    std::string literal_name;
    std::string final_data;  // set when the loop reaches plain data
    bool nested = false;     // the last stage passed on packets, which must be read on
    bool handled = false;    // a stage has run on this stream
    uint8_t ctb = 0;         // the first byte of what is read next
    int result = 0;          // the reading's result when a stage stops it
    bool stopped = false;    // a stage ended the reading: there is nothing to store
};

// Makes the plaintext working file when there is none yet: false after
// the message when it cannot be made. It is unnamed, so that a run killed
// outright leaves none of it readable by name, except for a display, which
// an external pager opens by name.
bool make_plaintext(UnwrapRun& run) {
    if (run.plaintext_file) return true;
    if (run.plaintext.empty()) {
        const int made = tempfile(TMP_WIPE | (run_flags().display_only ? TMP_SCRATCH : TMP_UNNAMED), run.plaintext);
        end_run_if_ending(made);
        if (made != TEMP_OK) return false;
    }
    run.plaintext_file = stage_stream(create_for_writing(run.plaintext));
    if (!run.plaintext_file) msg("\n\aCan't create plaintext file '%s'\n", shown_name(run.plaintext).c_str());
    return run.plaintext_file != nullptr;
}

// The plaintext working file as a sink; its finish tells a failed write
// ("Disk full.", say), so that the stage that wrote tells it in its place.
int plaintext_put(void* ctx, const uint8_t* p, size_t n) {
    UnwrapRun& run = *static_cast<UnwrapRun*>(ctx);
    return make_plaintext(run) ? sink_put(file_sink(run.plaintext_file), p, n) : BYTES_WRITE_FAILED;
}

int plaintext_finish(void* ctx) {
    UnwrapRun& run = *static_cast<UnwrapRun*>(ctx);
    if (!run.plaintext_file) return BYTES_OK;
    return check_write_error(run.plaintext_file) == 0 ? BYTES_OK : BYTES_WRITE_FAILED;
}

byte_sink plaintext_sink(UnwrapRun& run) { return {plaintext_put, plaintext_finish, &run}; }


// What a stage tells the reading loop.
enum class StageEnd {
    RAN,    // the stage ran: what it passed on is read on when nested, else it is final
    LEAVE,  // leave the loop with no stage run on this packet
    STOP,   // the reading ends here with the run's result
};

// A failed stage gives back the plaintext working file, so that each block
// of a multi-block file frees what it took and nothing of a failed block is
// kept. -1, with the exit code stored.
int fail_block(UnwrapRun& run, int code) {
    run.close_streams();
    if (!run.plaintext.empty()) rmtemp(run.plaintext);
    run.plaintext.clear();
    set_exitcode(code);
    return -1;
}

StageEnd stop(UnwrapRun& run, int result) {
    run.result = result;
    run.stopped = true;
    return StageEnd::STOP;
}

StageEnd failed(UnwrapRun& run, int code) { return stop(run, fail_block(run, code)); }

// The plaintext is the final data (made now when no byte of it came).
StageEnd plaintext_is_final(UnwrapRun& run) {
    run.nested = false;
    if (!make_plaintext(run)) return failed(run, 3);
    run.final_data = run.plaintext;
    return StageEnd::RAN;
}

// Passes the whole source into the plaintext sink and finishes it, even
// after a refused write, whose cause (a full disk, say) the finish tells:
// true when both went well.
bool pass_whole(const byte_source& from, const byte_sink& to) {
    const int passed = pass_on(from, to);
    const int finished = sink_finish(to);
    return passed == BYTES_OK && finished == BYTES_OK;
}

// The packets read are the final data as they stand: the input itself,
// or what a stage passed on, copied into the plaintext.
StageEnd keep_current(UnwrapRun& run) {
    run.nested = false;
    if (run.reading_input_file()) {
        run.final_data = run.input;
        return StageEnd::LEAVE;
    }
    if (!pass_whole(file_source(run.current), plaintext_sink(run))) return failed(run, 3);
    return plaintext_is_final(run) == StageEnd::RAN ? StageEnd::LEAVE : StageEnd::STOP;
}

void announce_signature(const UnwrapRun& run) {
    if (!settings().quiet && run.check.charset_retry != 2)
        msg("\nFile has signature.  Public key is required to check signature.\n");
}

void add_to_block(signature_report& block, const signature_report& found) {
    block.good = block.good || found.good;
    block.bad = block.bad || found.bad;
    block.checks.insert(block.checks.end(), found.checks.begin(), found.checks.end());
}

// block collects what the signature checks found.
StageEnd signature_stage(UnwrapRun& run, literal_strip& ls, signature_report& block) {
    const RunFlags& rf = run_flags();
    if (rf.decrypt_only) {
        // The signed data is the final data as it stands.
        StageEnd end = keep_current(run);
        if (!settings().quiet) msg("\nThis file has a signature, which will be left in place.\n");
        return end;
    }
    announce_signature(run);
    signature_report found;
    int status = watch_stage(run.done, run.total, [&] {
        return check_signaturefile(run.current, run.input, ls, run.output_label, rf.detached_signature,
                                   &run.literal_name, &found, &run.check);
    });
    add_to_block(block, found);
    end_run_if_ending(status);
    if (status < 0) return failed(run, 30);
    if (found.separate) {
        msg("\n");
        return stop(run, 0);
    }
    run.nested = status > 0;
    return run.nested ? StageEnd::RAN : plaintext_is_final(run);
}

// After a stage whose output went through the literal stripper and held a
// literal packet: the plaintext is whole, and what the literal stage and
// the signature check found is told now, after the stage's own messages.
// The stripper's source and sink are named as the plaintext it wrote.
StageEnd stripped_literal(UnwrapRun& run, literal_strip& ls, signature_report& block) {
    if (ls.signature_taken) {
        announce_signature(run);
        signature_report found;
        int status = check_signaturefile(ls, run.input, run.output_label, &found, &run.check);
        add_to_block(block, found);
        end_run_if_ending(status);
        if (status < 0) return failed(run, 30);
    } else {
        trace_strip_literal(run.input, run.output_label);
        if (report_literal_strip(ls, run.input) < 0) return failed(run, 3);
        settings().TEXTMODE = ls.mode;
    }
    run.literal_name = ls.name;
    return plaintext_is_final(run);
}

// A stage whose output goes through the literal stripper ls: a literal
// packet is stripped on the way, and a signature ahead of it taken for its
// check, except where the signature must stay in place (-d), be written
// out apart, or be read again under the other character set; other packets
// are passed on to be read next. A failure ends with the exit code of the
// part that failed (the stage's own: failure_code).
template <class Stage>
StageEnd stripping_stage(UnwrapRun& run, literal_strip& ls, signature_report& block, int failure_code, Stage stage) {
    const RunFlags& rf = run_flags();
    ls.accept_signature = !rf.decrypt_only && !rf.detached_signature && run.check.charset_retry == 0;
    int status = watch_stage(run.done, run.total, [&] { return stage(literal_stripper(ls)); });
    end_run_if_ending(status);
    if (status < 0) return failed(run, status == DECRYPT_INFLATE_FAILED ? 33 : failure_code);
    if (ls.stripped) return stripped_literal(run, ls, block);
    run.nested = true;
    return StageEnd::RAN;
}

StageEnd decrypt_stage(UnwrapRun& run, literal_strip& ls, signature_report& block) {
    if (!settings().quiet) msg("\nFile is encrypted.  Secret key is required to read it. ");
    return stripping_stage(run, ls, block, 31, [&](const byte_sink& out) {
        return decryptfile(run.current, run.input, out, run.output_label);
    });
}

StageEnd conventional_stage(UnwrapRun& run, literal_strip& ls, signature_report& block) {
    if (!settings().quiet) msg("\nFile is conventionally encrypted.  ");
    return stripping_stage(run, ls, block, 32, [&](const byte_sink& out) {
        return idea_decryptfile(run.current, run.input, out, run.output_label);
    });
}

StageEnd decompress_stage(UnwrapRun& run, literal_strip& ls, signature_report& block) {
    return stripping_stage(run, ls, block, 33, [&](const byte_sink& out) { return decompress_file(run.current, out); });
}

StageEnd literal_stage(UnwrapRun& run, literal_strip& ls) {
    ls.other = {};  // the stream starts a literal packet: nothing passes on
    auto strip = [&] { return strip_literal(run.current, run.input, ls, run.output_label); };
    if (watch_stage(run.done, run.total, strip) < 0) return failed(run, 3);
    settings().TEXTMODE = ls.mode;
    run.literal_name = ls.name;
    return plaintext_is_final(run);
}

// keys tells that the stream held keys, which were listed and offered. The
// key commands read a file: the input, or what a stage passed on, copied
// into the plaintext working file.
StageEnd key_stage(UnwrapRun& run, bool& keys) {
    if (run_flags().decrypt_only) return keep_current(run);
    keys = true;
    std::string key_file = run.input;
    if (!run.reading_input_file()) {
        if (!pass_whole(file_source(run.current), plaintext_sink(run)) || !make_plaintext(run))
            return failed(run, 3);
        key_file = run.plaintext;
    }
    run.close_streams();
    int result = received_keys(key_file, run.ctb);
    if (!run.plaintext.empty()) rmtemp(run.plaintext);
    run.plaintext.clear();
    return stop(run, result);
}

// The stage for the packet type of the stream's first byte.
StageEnd run_stage(UnwrapRun& run, literal_strip& ls, signature_report& block, bool& keys) {
    int type = packet_type(run.ctb);
    if (type == CTB_SESSION_KEY) return decrypt_stage(run, ls, block);
    if (type == CTB_SIGNATURE) return signature_stage(run, ls, block);
    if (type == CTB_CKE) return conventional_stage(run, ls, block);
    if (type == CTB_COMPRESSED) return decompress_stage(run, ls, block);
    if (type == CTB_LITERAL_DATA || type == CTB_LITERAL_DATA_ALT) return literal_stage(run, ls);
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
    // Nothing came out: the input is no packet (plain data, which filter
    // mode and a display take as it is), or its first packet is of a kind
    // no stage reads (a user ID or trust packet, say).
    if (!(run.ctb & 0x80) && (rf.filter_mode || rf.display_only)) {
        if (run.reading_input_file()) {
            run.final_data = run.input;
            return 0;
        }
        return keep_current(run) == StageEnd::LEAVE ? 0 : -1;
    }
    msg("\a\nError: '%s' is not a ciphertext, signature, or key file.\n", rf.input_name.c_str());
    return fail_block(run, 3);
}

// The first byte of what the stream holds next, left to be read (0 at its end).
uint8_t next_byte(FILE* f) {
    int c = getc(f);
    if (c == EOF) return 0;
    ungetc(c, f);
    return uint8_t(c);
}

// The packets a stage passed on become the stream read next.
void read_on(UnwrapRun& run, std::unique_ptr<spool> passed) {
    stage_close(run.current);
    run.held = std::move(passed);
    run.held_stream.source = spool_source(*run.held);
    run.current = stage_stream(open_source_stream(run.held_stream));
}

// What the trace calls the plaintext: the output's name as given, or the
// input's without its extension, as it is stored by default.
std::string output_label() {
    const RunFlags& rf = run_flags();
    if (!rf.output_file.empty()) return rf.output_file;
    std::string name = rf.input_name;
    strip_ext(name);
    return name;
}

// The packets of the run's stream, up to its plain data in final_data: 0,
// or -1 with the exit code stored; when a stage stopped the reading
// (run.stopped), what the block gives and nothing to store. `block` collects what its
// signature checks found; `keys` tells that the stream held keys, which
// were listed and offered.
int read_packets(UnwrapRun& run, signature_report& block, bool& keys) {
    run.output_label = output_label();
    for (;;) {
        run.ctb = next_byte(run.current);
        if (!(run.ctb & 0x80)) break;
        auto passed = std::make_unique<spool>();
        literal_strip ls;
        ls.out = plaintext_sink(run);
        ls.other = spool_sink(*passed);
        StageEnd end = run_stage(run, ls, block, keys);
        if (end == StageEnd::STOP) return run.result;
        if (end == StageEnd::LEAVE) break;
        run.handled = true;
        if (!run.nested) break;
        read_on(run, std::move(passed));
    }
    run.result = settle_final_data(run);
    return run.result;
}

// The packets of `in` (the file `input` when rereadable, which this
// closes; else a stream the caller owns), up to their plain data, stored:
// 0 on success, -1 with the exit code stored.
int read_block(FILE* in, const std::string& input, bool rereadable, read_verdict& verdict, signature_report& block,
               bool& keys, sigcheck_state& check) {
    UnwrapRun run(input, check, rereadable);
    if (!run.read_counted(in, rereadable)) {
        if (rereadable && !run.input_file) stage_close(in);
        msg("\n\aCan't open ciphertext file '%s'\n", shown_name(input).c_str());
        set_exitcode(2);
        return -1;
    }
    if (rereadable) run.total = input_total(input);
    if (int status = read_packets(run, block, keys); status != 0 || run.stopped) return status;
    run.close_streams();
    return store_plaintext(run.final_data, run.literal_name, verdict);
}

// What the reading of one block found, for its line on the status stream.
struct block_outcome {
    signature_report signatures;
    bool keys = false;  // the block held keys, which were listed and offered
    int status = -1;    // the reading's: 0, or -1 when it failed
};

// The block's result as its BLOCK_END line words it: a bad signature
// first, whatever became of the block's output.
const char* block_result(const block_outcome& block) {
    if (block.signatures.bad) return "bad";
    if (block.status < 0) return "failed";
    if (block.signatures.good) return "good";
    return block.keys ? "keys" : "unsigned";
}

// One packet file read as one block, what it found in `block`: 0 on
// success, -1 with the exit code stored.
int read_packet_file(const std::string& input, read_verdict& verdict, sigcheck_state& check, block_outcome& block) {
    FILE* in = stage_stream(fopen(input.c_str(), "rb"));
    if (!in) {
        msg("\n\aCan't open ciphertext file '%s'\n", shown_name(input).c_str());
        set_exitcode(2);
        note_block(verdict, signature_report{}, false);
        return -1;
    }
    block.status = read_block(in, input, true, verdict, block.signatures, block.keys, check);
    note_block(verdict, block.signatures, block.keys);
    return block.status;
}

// An armored block whose reading was found sound, read again straight into
// the packet stages through a pipe (`from`: where the block starts; header
// as the first reading left it), what it found in `found`: 0 on success, -1
// with the exit code stored.
int read_armored_block(const std::string& input, const armor_place& from, const armor_charset_header& header,
                       read_verdict& verdict, sigcheck_state& check, block_outcome& found) {
    armor_place at = from;
    armor_charset_header again = header;
    auto de_armor = [&](const byte_sink& sink) { return de_armor_to(input, sink, input, at, &again); };
    // A clear-signed text in a character set of its own is converted under
    // that set, which the whole run shares: that block is decoded here,
    // into a spool, rather than on a thread beside the stages.
    const bool own_charset = !header.charset.empty();
    byte_pipe pipe;
    spool decoded;
    int decoding = 0;
    if (own_charset) {
        silence_messages_on_this_thread(true);
        decoding = de_armor(spool_sink(decoded));
        silence_messages_on_this_thread(false);
    } else if (start_byte_pipe(pipe, de_armor) != 0) {
        decoding = -1;
    }
    source_stream_state from_spool{spool_source(decoded)};
    FILE* stream = own_charset ? (decoding == 0 ? stage_stream(open_source_stream(from_spool)) : nullptr) : pipe.stream;
    UnwrapRun run(input, check, false);
    int status = stream && run.read_counted(stream, own_charset) ? read_packets(run, found.signatures, found.keys) : -1;
    run.close_streams();
    if (!own_charset) decoding = finish_byte_pipe(pipe);
    // A file that changed since its first reading may not decode again.
    if (!stream || (decoding != 0 && status == 0)) {
        msg("\n\aError: Transport armor stripping failed for file %s\n", input.c_str());
        status = fail_block(run, 1);
    }
    if (status == 0 && !run.stopped) status = store_plaintext(run.final_data, run.literal_name, verdict);
    note_block(verdict, found.signatures, found.keys);
    found.status = status;
    return status;
}

// Reads an armored block to check it, telling what the armor reader tells
// (warnings, faults), its decoded bytes counted for progress and dropped:
// the reader's status. place and header come back as the reading leaves them.
int check_armored_block(const std::string& input, armor_place& place, armor_charset_header& header) {
    byte_count done{0};
    byte_sink counter{[](void* ctx, const uint8_t*, size_t n) {
                          static_cast<byte_count*>(ctx)->fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
                          return BYTES_OK;
                      },
                      nullptr, &done};
    return watch_stage(done, 0, [&] { return de_armor_to(input, counter, input, place, &header); });
}

}  // namespace

int unwrap_packets(const std::string& input, read_verdict& verdict, sigcheck_state& check) {
    block_outcome block;
    return read_packet_file(input, verdict, check, block);
}

int unwrap_packets(FILE* in, const std::string& input_name, read_verdict& verdict, sigcheck_state& check) {
    signature_report block;
    bool keys = false;
    int status = read_block(in, input_name, false, verdict, block, keys, check);
    note_block(verdict, block, keys);
    return status;
}

void unwrap_armor(const std::string& input, read_verdict& verdict, sigcheck_state& check) {
    RunFlags& rf = run_flags();
    Settings& s = settings();
    armor_place place;
    int successes = 0;
    int blocks = 0;  // the blocks whose packets were read, for their lines on the status stream
    for (;;) {
        set_clearsig_active(false);
        armor_charset_header header;  // the first reading takes a clear-signed block's character set
        header.use = true;
        const armor_place block_start = place;
        const bool reading_packets = !s.KEEPBINARY && !rf.dearmor_only;
        std::string work;
        if (!reading_packets) {
            if (int made = tempfile(0, work); made != TEMP_OK) {
                end_run_if_ending(made);
                usage_exit();
            }
        }
        // The packets are read only from a block whose armor reads whole, as
        // a second reading straight into the stages; kept binary, the
        // de-armored block is the output itself.
        int read = reading_packets ? check_armored_block(input, place, header)
                                   : watch_stage(input, work, [&] { return de_armor_file(input, work, place, &header); });
        if (read != 0) {
            end_run_if_ending(read);
            msg("\n\aError: Transport armor stripping failed for file %s\n", input.c_str());
            set_exitcode(1);
            usage_exit();
        }
        block_outcome block;
        if (!rf.dearmor_only) status_line("BLOCK_START", {status_number(++blocks)});
        if (reading_packets) {
            const bool charset_named = !header.charset.empty();
            if (charset_named) check.charset_retry = 1;
            // A first reading that asks for the second one does not count.
            read_verdict first = verdict;
            if (read_armored_block(input, block_start, header, first, check, block) >= 0) ++successes;
            if (!charset_named || check.charset_retry != 2) verdict = first;
            if (charset_named && check.charset_retry == 2) {
                // The signature failed with the named character set: read
                // the block again as it stands.
                header.use = false;
                armor_place again = block_start;
                read = check_armored_block(input, again, header);
                end_run_if_ending(read);
                block = {};
                if (read != 0)
                    note_block(verdict, signature_report{}, false);  // read, and unproven
                else if (read_armored_block(input, block_start, header, verdict, check, block) >= 0)
                    ++successes;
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
            } else if (read_packet_file(saved, verdict, check, block) >= 0) {
                ++successes;
            }
        }
        if (!rf.dearmor_only) status_line("BLOCK_END", {status_number(blocks), status_word(block_result(block))});
        if (!armor_follows(input, place)) break;
        msg("\nLooking for next packet in '%s'...\n", input.c_str());
    }
    if (successes == 0) usage_exit();
}

}  // namespace zuk
