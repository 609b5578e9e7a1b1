#include "driver/zuk_main.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "armor/armor.h"
#include "crypto/random.h"
#include "driver/banner.h"
#include "driver/invalid_args.h"
#include "driver/key_dispatch.h"
#include "driver/long_options.h"
#include "driver/option_loop.h"
#include "driver/receive.h"
#include "driver/receive_output.h"
#include "driver/response_files.h"
#include "driver/run_end.h"
#include "driver/run_reset.h"
#include "driver/run_state.h"
#include "driver/send_pipeline.h"
#include "driver/startup.h"
#include "format/framing.h"
#include "packets/sigcheck.h"
#include "support/charset.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/secret_memory.h"
#include "support/settings.h"
#include "support/status_stream.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {
DriverState state;

// Longest input name accepted.
constexpr size_t MAX_INPUT_NAME = 251;

// The wipe-only run: option w with one file and no action option (more
// files are refused before).
[[noreturn]] void wipe_only(const std::vector<std::string>& files) {
    if (files.empty()) invalid_args_exit();
    const std::string& name = files[0];
    if (overwrite_file(name) == 0 && std::remove(name.c_str()) == 0) {
        msg("\nFile %s wiped and deleted. ", name.c_str());
        msg("\n");
        exitZUK(0);
    }
    if (path_exists(name))
        msg("\n\aError: Can't wipe out file '%s' - read only, maybe?\n", name.c_str());
    else
        msg("\n\aFile '%s' does not exist.\n", name.c_str());
    exitZUK(3);
}

// No file argument and no filter mode: the usage hint, exit 5 directly.
[[noreturn]] void no_file_argument() {
    Settings& s = settings();
    if (s.quiet) {
        s.quiet = false;
        show_banner();
    }
    const char* credit = translate("@translator@");
    if (std::string(credit) != "@translator@") msg("%s", credit);
    msg("\nFor a usage summary, type:  zuk -h\n");
    std::fflush(nullptr);
    status_run_end(5);
    std::exit(5);
}

// How many file arguments the chosen operation takes: the input (none in
// filter mode), then the recipients of an encryption to keys, or the text
// of a detached signature, which must exist to be one (or be "-", standard
// input).
size_t arguments_taken(const DriverState& st, bool filter_mode) {
    const size_t input = filter_mode ? 0 : 1;
    if (st.encrypt && !st.conventional) return SIZE_MAX;
    if (st.decrypt_mode && !filter_mode && st.file_args.size() > 1 &&
        (path_exists(st.file_args[1]) || st.file_args[1] == "-"))
        return 2;
    return input;
}

// In decrypt mode a name without extension is tried with .asc, .zuk, .sig.
std::string find_received_name(const std::string& name) {
    if (name_part(name).find('.') != std::string::npos) return name;
    for (const char* ext : {".asc", ".zuk", ".sig"}) {
        std::string candidate = name + ext;
        if (path_exists(candidate)) return candidate;
    }
    return name;
}

// An input that holds no file data (a directory, a device such as
// /dev/zero, a socket) is refused: there is nothing to protect in it, and
// a device may never end.
void refuse_unreadable_input(const std::string& name) {
    if (input_kind(name) != INPUT_OTHER) return;
    msg("\n\aError: '%s' is not a regular file.\n", name.c_str());
    set_exitcode(2);
    usage_exit();
}

// The MAKERANDOM run: a file of random bytes under the input name.
void make_random_file(const std::string& name, long count) {
    if (randWriteSeedFile(name, nullptr, count) < 0) {
        std::fprintf(stderr, "Error writing file \"%s\"\n", name.c_str());
        exitZUK(1);
    }
    msg("File %s created containing %d random bytes.\n", name.c_str(), static_cast<int>(count));
}

// "-" as the name of the file to send or read: standard input, read as
// filter mode reads it, the output on standard output unless option o
// names a file -> true when "-" was given (and taken off the arguments).
bool take_stdin_input_name() {
    RunFlags& rf = run_flags();
    if (state.key_mode || state.trust_graph || rf.filter_mode) return false;
    if (state.file_args.empty() || state.file_args[0] != "-") return false;
    state.file_args.erase(state.file_args.begin());
    rf.filter_mode = true;
    return true;
}

// The second argument when reading, the text a detached signature signs;
// "-" is standard input, kept in a working file, which the check may read
// twice.
void take_signed_text_name(const std::string& name, sigcheck_state& check) {
    check.signed_text_file = name;
    if (name != "-") return;
    check.signed_text_file.clear();
    check.signed_text_shown = name;
    if (tempfile(TMP_WIPE | TMP_SCRATCH, check.signed_text_file) != TEMP_OK ||
        stdin_to_file(check.signed_text_file) < 0) {
        set_exitcode(3);
        usage_exit();
    }
}

// After every block was read: the policy judged, the held outputs released
// or dropped, and why the run fails said once -> the run's exit code.
int finish_read(read_verdict& verdict, const read_policy& policy) {
    const policy_failure failure = judge_read_policy(verdict, policy);
    verdict.policy_failed = failure.rule;
    if (failure.rule != POLICY_MET) {
        tell_policy_failure(failure);
        status_policy_failure(failure);
    }
    if (release_held_outputs(verdict) < 0) usage_exit();
    const bool batchmode = settings().BATCHMODE;
    if (const char* reason = batch_exit_reason(verdict, batchmode); reason && failure.rule == POLICY_MET)
        msg("%s", translate(reason));
    return read_exit_code(verdict, batchmode);
}

// Reads what was received and ends the run: the packets of `packets` when
// given (standard input or a FIFO, read once; input is its name), else the
// file input, armored or not.
[[noreturn]] void receive(DriverState& st, const std::string& input, FILE* packets) {
    const RunFlags& rf = run_flags();
    set_clearsig_active(false);
    read_verdict verdict;
    read_policy policy;
    if (make_read_policy(policy) != 0) {
        set_exitcode(5);
        usage_exit();
    }
    sigcheck_state check;
    // A detached signature looks for its text under the second argument first.
    if (!rf.filter_mode && st.file_args.size() > 1) take_signed_text_name(st.file_args[1], check);
    uint8_t first = 0;
    if (!packets) read_file_head(input, &first, 1);
    if (packets) {
        if (unwrap_packets(packets, input, verdict, check) < 0) usage_exit();
    } else if (!(first & 0x80) && armor_follows(input, 0)) {
        unwrap_armor(input, verdict, check);
    } else if (unwrap_packets(input, verdict, check) < 0) {
        usage_exit();
    }
    exitZUK(finish_read(verdict, policy));
}

// Standard input (fifo false) or the FIFO, open at its start; null when
// the FIFO cannot be opened.
FILE* open_received_stream(const std::string& name, bool fifo) {
    return fifo ? std::fopen(name.c_str(), "rb") : stdin;
}

// True when the stream starts with a packet (it is read straight).
bool starts_with_packet(FILE* in) {
    int first = getc(in);
    if (first == EOF) return false;
    ungetc(first, in);
    return (first & 0x80) != 0;
}

[[noreturn]] void run_operation() {
    DriverState& st = state;
    RunFlags& rf = run_flags();
    Settings& s = settings();

    if (rf.decrypt_only && rf.detached_signature) rf.decrypt_only = false;
    if (rf.decrypt_only && st.armor_given) rf.dearmor_only = st.decrypt_mode = true;
    if (!rf.output_file.empty()) rf.preserve_name = false;

    if (!st.sign && !st.encrypt && !st.conventional && !st.armor_given) {
        if (st.wipe) {
            refuse_unused_arguments(st.file_args, 1);
            wipe_only(st.file_args);
        }
        st.decrypt_mode = true;
    }
    refuse_unused_arguments(st.file_args, arguments_taken(st, rf.filter_mode),
                            st.decrypt_mode ? "When reading, a second name is the text of a detached signature,\n"
                                              "a file that exists; -o names the output.\n"
                                            : nullptr);

    std::string input_name;
    if (st.file_args.empty()) {
        if (!rf.filter_mode) no_file_argument();
        input_name = "stdin";
    } else if (rf.filter_mode) {
        input_name = "stdin";
        st.recipients = expand_response_files(st.file_args);
    } else {
        input_name = st.file_args[0];
        st.recipients = expand_response_files(
            std::vector<std::string>(st.file_args.begin() + 1, st.file_args.end()));
    }

    if (!rf.filter_mode) {
        if (s.MAKERANDOM <= 0) {
            if (st.decrypt_mode) input_name = find_received_name(input_name);
            if (!path_exists(input_name)) {
                msg("\n\aFile '%s' does not exist.\n", input_name.c_str());
                set_exitcode(2);
                usage_exit();
            }
            refuse_unreadable_input(input_name);
        } else {
            make_random_file(input_name, s.MAKERANDOM);
            if (st.decrypt_mode) exitZUK(0);
            s.TEXTMODE = 'b';
        }
    }
    if (input_name.size() > MAX_INPUT_NAME) {
        msg("\aInvalid filename: '%s' too long\n", input_name.c_str());
        set_exitcode(1);
        usage_exit();
    }

    rf.input_name = input_name;
    set_working_files_origin(input_name);
    // Working files that become the output are made beside it; for
    // standard output they go to the scratch directory.
    if (rf.filter_mode || rf.to_stdout)
        set_output_place("");
    else
        set_output_place(rf.output_file.empty() ? input_name : rf.output_file);

    // Standard input and a FIFO can be read only once: what is received
    // goes straight into the packet stages when it starts with a packet;
    // anything else, and what is sent, is kept in a working file, since it
    // is read several times.
    std::string input_path = input_name;
    const bool stream = !rf.filter_mode && s.MAKERANDOM <= 0 && input_kind(input_name) == INPUT_STREAM;
    FILE* received = nullptr;
    if (st.decrypt_mode && (rf.filter_mode || stream)) received = open_received_stream(input_name, stream);
    if (received && starts_with_packet(received)) receive(st, input_name, received);
    if (rf.filter_mode || stream) {
        if (int made = tempfile(TMP_WIPE | TMP_SCRATCH | TMP_UNNAMED, input_path); made != TEMP_OK) {
            end_run_if_ending(made);
            usage_exit();
        }
        int status = !stream ? stdin_to_file(input_path)
                     : received ? stream_to_file(received, input_name, input_path)
                                : stream_to_file(input_name, input_path);
        if (received && received != stdin) std::fclose(received);
        if (status < 0) {
            if (stream) msg("\n\aError: cannot read '%s'.\n", input_name.c_str());
            set_exitcode(stream ? 2 : 3);
            usage_exit();
        }
    }

    if (st.decrypt_mode) receive(st, input_path, nullptr);
    send_file(input_path);
}

}  // namespace

DriverState& driver_state() { return state; }

int zuk_main(int argc, char** argv) {
    // Before anything secret is read: no core file, key memory locked, and
    // a signal from the first moment on ends the run through the clean-up.
    forbid_core_dumps();
    lock_stack_secrets();
    reset_run_state();
    reset_msg_stream();
    install_interrupt_handler();
    random_startup();
    take_pass_phrases(argc, argv);
    set_default_names();
    // --help and --version print their text alone; the configuration is
    // still read, for the language of the help.
    read_config_file(!prints_text_only(argc, argv));
    setup_charsets();
    if (const char* tmp = std::getenv("TMP"); tmp && *tmp) set_scratch_dir(tmp);

    scan_command_line(argc, argv);
    open_status_fd();

    RunFlags& rf = run_flags();
    randSetSeedFileName(settings().RANDSEED);
    show_banner();
    const bool stdin_named = take_stdin_input_name();
    rf.to_stdout = rf.output_file == "-" || (rf.filter_mode && !(stdin_named && !rf.output_file.empty()));
    // Again, with the interrupt message in the language now read.
    install_interrupt_handler();
    timingSample();

    if (state.key_mode || state.trust_graph) {
        int status = state.trust_graph ? dispatch_trust_graph() : dispatch_key_command(state.key_command);
        if (status < 0) usage_exit();
        exitZUK(status);
    }
    run_operation();
}

}  // namespace zuk
