#include "driver/send_pipeline.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "armor/armor.h"
#include "driver/run_state.h"
#include "driver/stage_progress.h"
#include "format/framing.h"
#include "keyring/find_key.h"
#include "packets/compress.h"
#include "packets/conventional.h"
#include "packets/literal.h"
#include "packets/pk_encrypt.h"
#include "packets/signature.h"
#include "support/console.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// A new working file for a stage output; the run ends when none can be made.
std::string stage_output(bool read_again) {
    // Unnamed: a stage's output may be plaintext (see tempfile).
    std::string name = tempfile(TMP_WIPE | TMP_UNNAMED | (read_again ? TMP_SCRATCH : 0));
    if (name.empty()) usage_exit();
    return name;
}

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
        st.already_packed = get_yes_no('n') != 0;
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
    if (status == KEY_AMBIGUOUS) ambiguous_userid();
    msg("\aSignature error\n");
    fail(20);
}

// Signing the user's file as it streams into the next stage: opens r on it
// and puts the signature ahead of its literal packet. True when the file
// streams; false when it must be signed in working files (nothing said).
bool sign_streamed(literal_reader& r, const std::string& path, const std::string& literal_name,
                   digest_handoff& handoff) {
    Settings& s = settings();
    int opened = open_literal_reader(&r, path, literal_name, s.TEXTMODE, SIGN_CANT_OPEN);
    if (opened == LITERAL_READER_UNFIT) return false;
    if (opened < 0) signature_failed();
    int status = sign_literal_reader(&r, path, s.MYNAME, literal_name, handoff);
    if (status < 0) signature_failed(status);
    return true;
}

// The user's file opened as its literal packet for the next stage: true;
// false when it must be made in a working file (nothing said). A file that
// cannot be opened or framed fails as the literal stage fails.
bool open_streamed(literal_reader& r, const std::string& path, const std::string& literal_name) {
    int opened = open_literal_reader(&r, path, literal_name, settings().TEXTMODE);
    if (opened < 0) fail(3);
    return opened != LITERAL_READER_UNFIT;
}

// Stage 1 with option s: canonical text copy when text is signed, then the
// signature (and the literal packet unless detached); or, with `streamed`
// (the user's file can stream), the signature put ahead of the file read
// as its literal packet, *streamed left null when the file does not stream
// after all.
std::string sign_stage(std::string current, const std::string& literal_name, digest_handoff& handoff,
                       literal_reader** streamed) {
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
    set_clearsig_active(false);
    st.clearsig_source.clear();
    if (*streamed && sign_streamed(**streamed, current, literal_name, handoff)) return current;
    *streamed = nullptr;
    if (s.TEXTMODE == 't') {
        std::string copy = stage_output(true);
        if (clear_signs()) {
            st.clearsig_source = current;
            set_clearsig_active(true);
        }
        if (watch_stage(current, copy, [&] { return canonical_copy(current, copy); }) < 0) signature_failed();
        if (current != st.clearsig_source) rmtemp(current);
        current = copy;
    }
    std::string out = stage_output(st.compress_now || st.encrypt || s.ARMOR || rf.to_stdout);
    int status = watch_stage(current, out, [&] {
        return signfile(st.already_packed, rf.detached_signature || !st.clearsig_source.empty(), s.MYNAME,
                        current, out, s.TEXTMODE, literal_name, handoff);
    });
    rmtemp(current);
    if (status == SIGN_INPUT_CHANGED) fail(3);  // as a change of size in the literal stage
    if (status < 0) signature_failed(status);
    return out;
}

std::string literal_stage(const std::string& current, const std::string& literal_name) {
    DriverState& st = driver_state();
    Settings& s = settings();
    std::string out = stage_output(st.compress_now || st.encrypt || s.ARMOR || run_flags().to_stdout);
    int status = watch_stage(current, out, [&] { return make_literal(current, out, s.TEXTMODE, literal_name); });
    rmtemp(current);
    if (status < 0) fail(3);  // the message is the stage's own
    return out;
}

// Stage 2: encryption of `current`, or, with `literal` set, of the user's
// file read as its literal packet (which then is never written out).
std::string encrypt_stage(const std::string& current, literal_reader* literal, digest_handoff& handoff) {
    DriverState& st = driver_state();
    RunFlags& rf = run_flags();
    Settings& s = settings();
    std::string out = stage_output(s.ARMOR || rf.to_stdout);
    if (!st.conventional) {
        if (!rf.filter_mode && !s.quiet) msg("\n\nRecipients' public key(s) will be used to encrypt. ");
        if (st.recipients.empty() || st.recipients[0].empty()) {
            msg("\nA user ID is required to select the recipient's public key. ");
            msg("\nEnter the recipient's user ID: ");
            st.recipients = {get_line_text(255), ""};
        }
    }
    auto encrypt = [&] {
        if (literal)
            return st.conventional ? idea_encrypt_stream(literal->stream, out, st.compress_now, handoff)
                                   : encrypt_stream(st.recipients, literal->stream, out, st.compress_now, handoff);
        return st.conventional ? idea_encryptfile(current, out, st.compress_now, handoff)
                               : encryptfile(st.recipients, current, out, st.compress_now, handoff);
    };
    int status = watch_stage(current, out, encrypt);
    // A read that failed or found the file's size changed is the literal
    // stage's failure, whatever the encryption made of it (so too below).
    if (literal && close_literal_reader(literal, rf.input_name) < 0) fail(3);
    rmtemp(current);
    if (status == KEY_AMBIGUOUS) ambiguous_userid();
    if (status < 0) {
        msg("\aEncryption error\n");
        fail(st.conventional ? 22 : 21);
    }
    return out;
}

// Whether the literal packet can go from the user's file straight into the
// encryption or compression: the length field must be known before the
// data, which holds for a regular file (text is read once more first, for
// the length of its canonical form). Standard input and FIFOs arrive as a
// working copy; a signature stands alone when detached or clear-signed;
// verbose mode traces the literal stage with its files. A literal packet
// that is the output itself is still written as one.
bool literal_streams(const std::string& input_path) {
    DriverState& st = driver_state();
    RunFlags& rf = run_flags();
    Settings& s = settings();
    bool signature_alone = st.sign && (rf.detached_signature || clear_signs());
    return (st.encrypt || st.compress_now) && !signature_alone && !st.already_packed && !s.verbose &&
           !rf.filter_mode && input_path == rf.input_name && input_kind(input_path) == INPUT_REGULAR;
}

// Stage 2 instead: compression of `current`, or of the literal stream.
std::string compress_stage(const std::string& current, literal_reader* literal) {
    std::string out = stage_output(settings().ARMOR || run_flags().to_stdout);
    int status =
        watch_stage(current, out,
                    [&] { return literal ? squish_stream(literal->stream, out) : squish_file(current, out); });
    if (literal && close_literal_reader(literal, run_flags().input_name) < 0) fail(3);
    rmtemp(current);
    if (status < 0) fail(23);
    return out;
}

// The output name: option o, else the input name with its last extension
// replaced by the one of what was made (real.tar.gz gives real.tar.asc,
// never the unrelated real.tar), asking when that file exists; a typed name
// without an extension gets it too.
std::string choose_output_name() {
    DriverState& st = driver_state();
    RunFlags& rf = run_flags();
    Settings& s = settings();
    const bool named = !rf.output_file.empty();
    const bool clearsigning = !st.clearsig_source.empty();
    const std::string ext = s.ARMOR ? ".asc" : (st.sign && rf.detached_signature) ? ".sig" : ".zuk";
    std::string name = named ? rf.output_file : rf.input_name;
    if (!named) replace_ext(name, ext);
    while (path_exists(name)) {
        std::string answer = ask_output_name(name, true, !clearsigning);
        if (answer.empty()) fail(3);
        if (clearsigning && answer == name) break;
        name = answer;
        if (!named) add_ext_if_none(name, ext);
    }
    return name;
}

[[noreturn]] void deliver(const std::string& current) {
    DriverState& st = driver_state();
    RunFlags& rf = run_flags();
    Settings& s = settings();
    if (rf.to_stdout) {
        if (s.ARMOR) {
            std::string none;
            if (armor_file(current, none, rf.input_name, st.clearsig_source, nullptr) != 0) fail(3);
            if (!st.clearsig_source.empty()) rmtemp(st.clearsig_source);
        } else if (file_to_stdout(current) < 0) {
            fail(3);
        }
        rmtemp(current);
        exitZUK(0);
    }

    std::string name = choose_output_name();
    if (s.ARMOR) {
        auto armor = [&] { return armor_file(current, name, rf.input_name, st.clearsig_source, nullptr); };
        int armored = watch_stage(current, name, armor);
        if (armored == ARMOR_NO_OUTPUT_NAME) usage_exit();
        if (armored != 0) fail(3);
        if (!st.clearsig_source.empty()) rmtemp(st.clearsig_source);
        rmtemp(current);
    } else {
        std::string saved = savetemp(current, name);
        if (saved.empty()) fail(3);
        rf.output_file = saved;
        if (!s.quiet) {
            if (st.encrypt)
                msg("\nCiphertext file: %s\n", saved.c_str());
            else if (st.sign)
                msg("\nSignature file: %s\n", saved.c_str());
        }
    }
    // The input of a filter run is standard input, and a FIFO holds no
    // data of its own: only a regular file is wiped.
    if (st.wipe && !rf.filter_mode && input_kind(rf.input_name) == INPUT_REGULAR && overwrite_file(rf.input_name) == 0 &&
        std::remove(rf.input_name.c_str()) == 0) {
        msg("\nFile %s wiped and deleted. ", rf.input_name.c_str());
        msg("\n");
    }
    exitZUK(0);
}

}  // namespace

void send_file(const std::string& input_path) {
    DriverState& st = driver_state();
    std::string literal_name;
    prepare(input_path, literal_name);

    // The digest of the signed data, handed from signing to the encryption
    // that keys the random seed with it.
    digest_handoff handoff;
    std::string current = input_path;
    literal_reader literal;
    literal_reader* streamed = literal_streams(input_path) ? &literal : nullptr;
    if (st.sign) {
        current = sign_stage(current, literal_name, handoff, &streamed);
    } else if (!streamed || !open_streamed(literal, input_path, literal_name)) {
        streamed = nullptr;
        if (!st.already_packed) current = literal_stage(current, literal_name);
    }

    if (st.encrypt)
        current = encrypt_stage(current, streamed, handoff);
    else if (st.compress_now && !run_flags().detached_signature && st.clearsig_source.empty())
        current = compress_stage(current, streamed);

    deliver(current);
}

}  // namespace zuk
