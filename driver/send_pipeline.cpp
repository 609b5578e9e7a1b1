#include "driver/send_pipeline.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "armor/armor.h"
#include "driver/run_end.h"
#include "driver/run_state.h"
#include "driver/stage_progress.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "packets/literal.h"
#include "packets/pk_encrypt.h"
#include "packets/signature.h"
#include "support/byte_stream.h"
#include "support/console.h"
#include "support/copies.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/secret_buffer.h"
#include "support/settings.h"
#include "support/stream_buffer.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

[[noreturn]] void fail(int code) {
    set_exitcode(code);
    usage_exit();
}

// Stage 0: is the input a packet file already, which literal name and
// mode, and is compression worth it.
void prepare(const std::string& path, std::string& literal_name) {
    DriverState& st = driver_state();
    RunFlags& rf = run_flags();
    Settings& s = settings();
    uint8_t first = 0;
    read_file_head(path, &first, 1);
    if (!s.BATCHMODE && !rf.filter_mode && is_ctb_known(first)) {
        msg("\n\aInput file '%s' looks like it may have been created by ZUK. ", rf.input_name.c_str());
        msg("\nIs it safe to assume that it was created by ZUK (y/N)? ");
        st.already_packed = get_yes_no("treat_as_packed", 'n') != 0;
    } else if (s.FORCE && s.MAKERANDOM == 0 && is_ctb_known(first)) {
        st.already_packed = true;
    }

    if (rf.display_only && s.MAKERANDOM == 0) {
        literal_name = "_CONSOLE";
        s.TEXTMODE = 't';
    } else {
        literal_name = name_part(rf.input_name);
    }
    if (s.TEXTMODE == 't' && !looks_like_text(path)) {
        msg("\nNote: '%s' is not a pure text file.\nFile will be treated as binary data.\n",
            rf.input_name.c_str());
        s.TEXTMODE = 'b';
    }
    if (rf.display_only && s.TEXTMODE == 'b') {
        msg("\n\aError: Only text files may be sent as display-only.\n");
        fail(1);
    }
    st.compress_now = s.COMPRESS && !rf.detached_signature && !st.already_packed &&
                      s.MAKERANDOM == 0 && is_compressible(path);
    // Uncompressed, the signature and the literal packet go into one
    // encrypted packet whose 32-bit length must hold them all: a file too
    // large for that is refused now, not after it has been encrypted.
    struct stat st_in {};
    if (st.encrypt && !st.compress_now && input_kind(path) == INPUT_REGULAR && ::stat(path.c_str(), &st_in) == 0 &&
        !literal_fits(long(st_in.st_size), rf.input_name, encryption_overhead(st.sign)))
        fail(3);
}

// Whether signing text makes a clear-signed message: the signature then
// stands alone after the text.
bool clear_signs() {
    Settings& s = settings();
    return s.TEXTMODE == 't' && !driver_state().encrypt && !run_flags().detached_signature && s.ARMOR && s.CLEARSIG;
}

// A user ID that fits several keys has been refused with the list of them
// and the ways of naming one: nothing more to say.
[[noreturn]] void ambiguous_userid() { exitZUK(9); }

[[noreturn]] void signature_failed(int status = -1) {
    end_run_if_ending(status);
    if (status == KEY_AMBIGUOUS) ambiguous_userid();
    msg("\aSignature error\n");
    fail(20);
}

// The extension of what the run makes.
const char* output_extension() {
    if (settings().ARMOR) return ".asc";
    return driver_state().sign && run_flags().detached_signature ? ".sig" : ".zuk";
}

// The output name as wanted, before any question: option o, else the input
// name with its last extension replaced by the one of what was made
// (real.tar.gz gives real.tar.asc, never the unrelated real.tar).
std::string wanted_output_name() {
    RunFlags& rf = run_flags();
    if (!rf.output_file.empty()) return rf.output_file;
    std::string name = rf.input_name;
    replace_ext(name, output_extension());
    return name;
}

// What the stages' trace names as the chain's ends.
stage_names chain_names() {
    RunFlags& rf = run_flags();
    stage_names names;
    names.source = rf.filter_mode ? "standard input" : rf.input_name;
    names.sink = rf.to_stdout ? "standard output" : wanted_output_name();
    return names;
}

// Where the last stage writes: standard output, the armor writer, or the
// output's working file, made beside it and moved into place when the run
// succeeds. Unnamed: it holds the message's packets, which unencrypted are
// the plaintext (see tempfile).
struct send_output {
    byte_sink sink;
    std::string work;
    FILE* file = nullptr;  // open on work, or standard output; null when armoring
    bool armoring = false;
    bool armor_afterwards = false;  // work holds the packets for the armor to read
    armor_writer armor;
    armor_target target;
};

// Encrypted data armored in parts into files: the encrypted packet's
// length and the part count both wait for the whole data. One working
// file, in which the length is filled in by seeking back, gives both: the
// armor reads it once it is whole, instead of a spool for each.
bool armor_afterwards() {
    const Settings& s = settings();
    return s.ARMOR && driver_state().encrypt && !run_flags().to_stdout && s.ARMORLINES > 0;
}

// The armor writer as the output. The part count needs the data's length,
// which the stages find only at the end: the armor waits for it, and the
// name is settled (asking when the file exists) once the data is whole, as
// for any output.
void open_armor(send_output& out, const stage_names& names) {
    RunFlags& rf = run_flags();
    out.armoring = true;
    out.target.source_name = names.source;
    out.target.outfile = rf.to_stdout ? "" : wanted_output_name();
    out.target.filename = rf.input_name;
    out.target.clearname = driver_state().clearsig_source;
    if (int begun = armor_begin(out.armor, out.target); begun != 0) {
        end_run_if_ending(begun);
        if (begun == ARMOR_NO_OUTPUT_NAME) usage_exit();
        fail(3);
    }
    out.sink = armor_sink(out.armor);
}

void open_output(send_output& out, const stage_names& names) {
    RunFlags& rf = run_flags();
    out.armor_afterwards = armor_afterwards();
    if (settings().ARMOR && !out.armor_afterwards) {
        open_armor(out, names);
        return;
    }
    if (rf.to_stdout) {
        out.file = stdout;
    } else {
        const int place = out.armor_afterwards ? TMP_SCRATCH : 0;
        if (int made = tempfile(TMP_WIPE | TMP_UNNAMED | place, out.work); made != TEMP_OK) {
            end_run_if_ending(made);
            usage_exit();
        }
        out.file = stage_stream(create_for_writing(out.work));
        if (!out.file) {
            cant_create_output_msg(shown_name(out.work));
            fail(3);
        }
    }
    out.sink = file_sink(out.file);
}

// Flushes what the last stage wrote into a file: false after the message
// when a write failed. The armor writer says so itself as it writes.
bool output_written(send_output& out) {
    if (out.armoring) return true;
    if (out.file != stdout) return check_write_error(out.file) == 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    msg("\aWrite error on stdout.\n");
    return false;
}

// The signing stage: the messages before the secret key is asked for,
// then the signature over the data ahead of it (or alone when detached or
// clear-signed) in `first`, which gives the signed message.
void sign_stage(const std::string& path, const std::string& literal_name, literal_source& first,
                digest_handoff& handoff, const stage_names& names) {
    DriverState& st = driver_state();
    RunFlags& rf = run_flags();
    Settings& s = settings();
    if (!s.quiet) {
        if (!rf.filter_mode) msg("\nA secret key is required to make a signature. ");
        if (s.MYNAME.empty())
            msg("\nYou specified no user ID to select your secret key,\n"
                "so the default user ID and key will be the most recently\n"
                "added key on your secret keyring.\n");
    }
    const bool clear = clear_signs();
    set_clearsig_active(clear);
    st.clearsig_source = clear ? path : "";
    sign_request q;
    q.infile = path;
    q.userid = s.MYNAME;
    q.mode = s.TEXTMODE;
    q.literal_name = literal_name;
    q.already_packed = st.already_packed;
    q.separate = rf.detached_signature || clear;
    int status = signfile(q, &first, handoff, names);
    if (status < 0) signature_failed(status);
}

// The first stage: the user's file as the packets that carry it, signed or
// not, or as it is when it is a packet file already.
void first_stage(const std::string& path, const std::string& literal_name, literal_source& first,
                 digest_handoff& handoff, const stage_names& names) {
    DriverState& st = driver_state();
    int status;
    if (st.sign) {
        sign_stage(path, literal_name, first, handoff, names);
        return;
    }
    if (st.already_packed)
        status = open_literal_source(&first, path, 'b', "", true, SIGN_CANT_OPEN);
    else
        status = make_literal(&first, path, settings().TEXTMODE, literal_name, names);
    if (status < 0) fail(3);  // the message is the stage's own
}

// The encryption stage's questions before it starts: the recipient, when
// none was named.
void ask_recipients() {
    DriverState& st = driver_state();
    if (st.conventional) return;
    if (!run_flags().filter_mode && !settings().quiet) msg("\n\nRecipients' public key(s) will be used to encrypt. ");
    if (st.recipients.empty() || st.recipients[0].empty()) {
        msg("\nA user ID is required to select the recipient's public key. ");
        msg("\nEnter the recipient's user ID: ");
        st.recipients = {get_line_text("recipient", 255), ""};
    }
}

// The stage that writes the output, as the chain is composed.
enum class last_stage { COPY, COMPRESSION, ENCRYPTION };

last_stage last_stage_of_chain() {
    DriverState& st = driver_state();
    if (st.encrypt) return last_stage::ENCRYPTION;
    if (st.compress_now && !run_flags().detached_signature && st.clearsig_source.empty())
        return last_stage::COMPRESSION;
    return last_stage::COPY;
}

// Everything `in` gives into out: 0, or the status of the side that failed.
int copy_through(const byte_source& in, const byte_sink& out) {
    SecretBuffer block(COPY_BLOCK);  // plaintext
    long got;
    while ((got = source_get(in, block.data(), block.size())) > 0)
        if (int put = sink_put(out, block.data(), size_t(got)); put != BYTES_OK) return put;
    return got < 0 ? int(got) : BYTES_OK;
}

// Runs the stages after the first one, which read the `length` bytes that
// `packets` gives and write into out: 0 or the failed stage's status.
int run_chain(last_stage last, const byte_source& packets, long long length, send_output& out,
              digest_handoff& handoff, const stage_names& names) {
    DriverState& st = driver_state();
    const byte_sink& sink = out.sink;
    if (last == last_stage::ENCRYPTION) {
        // Standard output and the armor cannot seek back to fill in the
        // encrypted packet's length.
        const cipher_output cipher{sink, out.file == stdout ? nullptr : out.file};
        return st.conventional
                   ? idea_encryptfile(packets, cipher, st.compress_now, length, handoff, names)
                   : encryptfile(st.recipients, packets, cipher, st.compress_now, length, handoff, names);
    }
    if (last == last_stage::COMPRESSION) return squish_file(packets, sink, names);
    return copy_through(packets, sink);
}

// A stage that failed, once its source and its output have said what they
// found: the stage's own message and exit code.
[[noreturn]] void chain_failed(last_stage last, int status, bool written) {
    end_run_if_ending(status);
    DriverState& st = driver_state();
    if (last == last_stage::ENCRYPTION) {
        if (status == KEY_AMBIGUOUS) ambiguous_userid();
        msg("\aEncryption error\n");
        fail(st.conventional ? 22 : 21);
    }
    if (last == last_stage::COMPRESSION) {
        // What the write ran into (a full disk, say) is what the user is told.
        if (written) err_msg("\nCompression/decompression error\n");
        fail(23);
    }
    if (st.sign) signature_failed();
    fail(3);
}

// The output name: the wanted one, asking when that file exists; a typed
// name without an extension gets the extension too.
std::string choose_output_name() {
    DriverState& st = driver_state();
    RunFlags& rf = run_flags();
    const bool named = !rf.output_file.empty();
    const bool clearsigning = !st.clearsig_source.empty();
    std::string name = wanted_output_name();
    while (path_exists(name)) {
        std::string answer = ask_output_name(name, true, !clearsigning);
        if (answer.empty()) fail(3);
        if (clearsigning && answer == name) break;
        name = answer;
        if (!named) add_ext_if_none(name, output_extension());
    }
    return name;
}

// The input wiped and removed when option w asks for it. The input of a
// filter run is standard input, and a FIFO holds no data of its own: only
// a regular file is wiped.
void wipe_input() {
    RunFlags& rf = run_flags();
    if (driver_state().wipe && !rf.filter_mode && input_kind(rf.input_name) == INPUT_REGULAR &&
        overwrite_file(rf.input_name) == 0 && std::remove(rf.input_name.c_str()) == 0) {
        msg("\nFile %s wiped and deleted. ", rf.input_name.c_str());
        msg("\n");
    }
}

// The armor finished under the output's name, or on standard output. A
// write that fails is the last stage's failure, as for any output.
void finish_armor(send_output& out, last_stage last) {
    DriverState& st = driver_state();
    RunFlags& rf = run_flags();
    const bool to_stdout = rf.to_stdout;
    if (!to_stdout) out.target.outfile = choose_output_name();
    int armored;
    if (out.armor_afterwards) {
        stage_close(out.file);
        out.file = nullptr;
        armored = armor_file(out.work, out.target.outfile, rf.input_name, st.clearsig_source, nullptr);
        rmtemp(out.work);
    } else {
        armored = armor_finish(out.armor);
    }
    if (armored == ARMOR_NO_OUTPUT_NAME) usage_exit();
    end_run_if_ending(armored);
    if (armored == ARMOR_WRITE_FAILED && !to_stdout) chain_failed(last, armored, false);
    if (armored != 0) fail(3);
    if (!st.clearsig_source.empty()) rmtemp(st.clearsig_source);
}

// The finished packets under the output's name, armored, or on standard
// output.
[[noreturn]] void deliver(send_output& out, last_stage last) {
    DriverState& st = driver_state();
    RunFlags& rf = run_flags();
    if (out.armoring || out.armor_afterwards) {
        finish_armor(out, last);
        if (rf.to_stdout) exitZUK(0);
    } else if (out.file == stdout) {
        exitZUK(0);
    } else {
        stage_close(out.file);
        out.file = nullptr;
        std::string saved = savetemp(out.work, choose_output_name());
        if (saved.empty()) fail(3);
        rf.output_file = saved;
        if (!settings().quiet) {
            if (st.encrypt)
                msg("\nCiphertext file: %s\n", saved.c_str());
            else if (st.sign)
                msg("\nSignature file: %s\n", saved.c_str());
        }
    }
    wipe_input();
    exitZUK(0);
}

}  // namespace

void send_file(const std::string& input_path) {
    std::string literal_name;
    prepare(input_path, literal_name);
    const stage_names names = chain_names();

    // The digest of the signed data, handed from signing to the encryption
    // that keys the random seed with it.
    digest_handoff handoff;
    literal_source first;
    first_stage(input_path, literal_name, first, handoff, names);
    const last_stage last = last_stage_of_chain();
    if (last == last_stage::ENCRYPTION) ask_recipients();

    send_output out;
    open_output(out, names);
    // Progress: the part of the first stage's packets the next one has read.
    byte_count done{0};
    counted_source counted{literal_packet(first), &done};
    const long long length = literal_packet_length(first);
    int status =
        watch_stage(done, length, [&] { return run_chain(last, counting(counted), length, out, handoff, names); });
    // A read that failed or found the file changed is the first stage's
    // failure, whatever the later stages made of it.
    if (close_literal(&first, run_flags().input_name) < 0) fail(3);
    const bool written = output_written(out);
    if (!written && out.file == stdout) fail(3);
    // The armor writer has said why it refused the data.
    if (status != 0 || !written) chain_failed(last, status, written && !out.armoring);
    // A copy of standard input is not needed any more (clear-signed text
    // is still to be armored).
    if (input_path != driver_state().clearsig_source) rmtemp(input_path);
    deliver(out, last);
}

}  // namespace zuk
