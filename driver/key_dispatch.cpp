#include "driver/key_dispatch.h"

#include <cstdio>
#include <string>
#include <vector>

#include "armor/armor.h"
#include "driver/invalid_args.h"
#include "driver/run_end.h"
#include "driver/run_state.h"
#include "format/framing.h"
#include "keycmds/add_keys.h"
#include "keycmds/colon_listing.h"
#include "keycmds/disable_key.h"
#include "keycmds/edit_key.h"
#include "keycmds/extract_key.h"
#include "keycmds/keycheck.h"
#include "keycmds/keygen.h"
#include "keycmds/listed_keyring.h"
#include "keycmds/remove_key.h"
#include "keyring/find_key.h"
#include "keyring/keyring_messages.h"
#include "keyring/list_keys.h"
#include "packets/certify.h"
#include "support/console.h"
#include "support/copies.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "trust/keymaint.h"
#include "trust/trust_graph.h"

namespace zuk {

namespace {

constexpr size_t MAX_NAME = 255;

// The n-th file argument (0-based), cut to 255 characters; "" when missing.
std::string arg(size_t n) {
    const auto& files = driver_state().file_args;
    if (n >= files.size()) return "";
    std::string a = files[n];
    if (a.size() > MAX_NAME) a.resize(MAX_NAME);
    return a;
}

size_t arg_count() { return driver_state().file_args.size(); }

// ".zuk" added when no file of the name exists and it has no extension
// ("-" stands for standard input).
std::string completed_if_absent(std::string name) {
    if (name != "-" && !path_exists(name) && !name_has_ext(name)) name += ".zuk";
    return name;
}

// ".zuk" added whenever the name has no extension.
std::string completed_always(std::string name) {
    add_ext_if_none(name, ".zuk");
    return name;
}

// A maintenance pass that succeeded gives the number of trust bytes it
// changed: news for verbose mode, never the exit code, whose values say
// what went wrong.
int maintenance_done(const char* pass, int changed) {
    if (settings().verbose) msg_raw("%s: %d trust byte(s) changed\n", pass, changed);
    return 0;
}

// A failed key command: its message and exit code, unless the status ends
// the run by itself.
int fail(const char* message, int code, int status = -1) {
    end_run_if_ending(status);
    if (message) msg("%s", translate(message));
    set_exitcode(code);
    return status;
}

// A failed command that acts on one key: no key fitted its user ID (67, as
// for a listing that matched nothing), or several did (9); both have been
// reported. Else the command's failure message and exit code.
int one_key_failure(int status, const char* message, int code) {
    if (status == KEY_NOT_FOUND) return 67;
    if (status == KEY_AMBIGUOUS) return 9;
    return fail(message, code, status);
}

// The user ID of commands that need one: the first argument, else asked
// for (not in BATCHMODE, except for d and e). Returns false when none may
// be asked for.
bool settle_userid(char command, bool signatures, std::string& userid) {
    userid = arg(0);
    if (!userid.empty()) return true;
    const char* reason;
    const char* prompt = "\nEnter the key's user ID: ";
    switch (command) {
    case 'x': reason = "\nA user ID is required to select the key you want to extract. "; break;
    case 's':
        reason = "\nA user ID is required to select the public key you want to sign. ";
        prompt = "\nEnter the public key's user ID: ";
        break;
    case 'd':
        reason = "\nA user ID is required to select the key you want to revoke or disable. ";
        prompt = "\nEnter user ID: ";
        break;
    case 'e': reason = "\nA user ID is required to select the key you want to edit. "; break;
    default:
        reason = signatures ? "\nA user ID is required to select the public key you want to\n"
                              "remove certifying signatures from. "
                            : "\nA user ID is required to select the key you want to remove. ";
    }
    msg("%s", translate(reason));
    if (settings().BATCHMODE && command != 'd' && command != 'e') return false;
    msg("%s", translate(prompt));
    userid = get_line_text("user_id", static_cast<int>(MAX_NAME));
    return true;
}

// A lone argument that names a keyring rather than a user ID: a ".zuk"
// name, an armored key file that is there, or "-" (standard input).
bool lone_keyring_name(const std::string& a) {
    return has_suffix(a, ".zuk") || a == "-" || (has_suffix(a, ".asc") && path_exists(a));
}

// The user ID and keyring of the listing commands: "*" or a lone keyring
// name lists every key.
void view_arguments(std::string& userid, std::string& keyring) {
    userid = arg(0);
    keyring = arg_count() > 1 ? arg(1) : settings().PUBRING;
    if (userid == "*") userid.clear();
    if (arg_count() == 1 && lone_keyring_name(arg(0))) {
        keyring = arg(0);
        userid.clear();
    }
}

// The listings with --colons: the records on standard output, every message
// on standard error, no file changed (the check records no trust byte and
// runs no maintenance pass).
int colon_view(char command, const std::string& userid, const std::string& keyring) {
    ColonListing form;
    form.signatures = command == 'V' || command == 'c';
    form.fingerprints = run_flags().fingerprint_flag;
    form.check = command == 'c';
    if (command == 'c') {
        if (int status = list_keyring_colons(userid, keyring, form); status < 0)
            return fail("\aKeyring check error.\n", 17, status);
        return 0;
    }
    const std::string named = completed_if_absent(keyring);
    ListedKeyring listed;
    if (int settled = settle_listed_keyring(named, listed); settled != 0)
        return fail("\aKeyring view error. ", 15, settled);
    int status = list_keyring_colons(userid, listed.path, form, named);
    if (status < 0) fail("\aKeyring view error. ", 15, status);
    return status;
}

int view(char command) {
    std::string userid, keyring;
    view_arguments(userid, keyring);
    if (driver_state().colons) return colon_view(command, userid, keyring);
    if (command == 'c') {
        int status = dokeycheck(userid, keyring, 0);
        // A keyring the check could not read is left exactly as it is: the
        // maintenance pass would skip the damaged part and write the rest
        // back, trust bytes changed, over the user's file.
        if (status < 0) return fail("\aKeyring check error.\n", 17, status);
        if (!userid.empty()) return status;
        status = maint_review(keyring, 0);
        if (status == MAINT_NOT_PUBLIC_KEYRING) return 0;
        if (status < 0) return fail("\aMaintenance pass error. ", 17, status);
        return maintenance_done("maint_review", status);
    }
    keyring = completed_if_absent(keyring);
    ListedKeyring listed;
    if (int settled = settle_listed_keyring(keyring, listed); settled != 0)
        return fail("\aKeyring view error. ", 15, settled);
    int status = list_keyring(userid, listed.path, command == 'V', run_flags().fingerprint_flag, keyring);
    if (status < 0) fail("\aKeyring view error. ", 15, status);
    return status;
}

int maintenance_check() {
    std::string keyring = completed_if_absent(arg_count() > 0 ? arg(0) : settings().PUBRING);
    int status = maint_review(keyring, run_flags().fingerprint_flag ? 3 : 2);
    if (status < 0) {
        if (status == MAINT_NOT_PUBLIC_KEYRING) not_public_keyring_note(keyring);
        return fail("\aMaintenance pass error. ", 17, status);
    }
    return maintenance_done("maint_review", status);
}

int generate() {
    Settings& s = settings();
    std::string size_text = arg(0).substr(0, 5);
    std::string ebits_text = arg(1).substr(0, 5);
    std::string preset = run_flags().userid_given && !s.MYNAME.empty() ? s.MYNAME : "";
    int status = generate_key_pair(size_text, ebits_text, preset);
    if (status < 0) return fail("\aKeygen error. ", 10, status);
    return status;
}

int certify() {
    Settings& s = settings();
    std::string userid;
    if (!settle_userid('s', false, userid)) return -1;
    std::string keyring = arg_count() > 1 ? arg(1) : s.PUBRING;
    if (s.MYNAME.empty()) {
        msg("\nA secret key is required to make a signature. ");
        msg("\nYou specified no user ID to select your secret key,\n"
            "so the default user ID and key will be the most recently\n"
            "added key on your secret keyring.\n");
    }
    if (int signed_key = sign_key(userid, s.MYNAME, keyring); signed_key < 0)
        return one_key_failure(signed_key, "\aKey signature error. ", 18);
    int status = maint_update(keyring, nullptr);
    if (status == MAINT_NOT_PUBLIC_KEYRING) {
        not_public_keyring_warning(keyring);
        return 0;
    }
    if (status < 0) {
        end_run_if_ending(status);
        msg("\aMaintenance pass error. ");
        return fail("\aKey signature error. ", 18, status);
    }
    return maintenance_done("maint_update", status);
}

// -kd and -ke: the dialogue, then the maintenance pass over the keyring it
// worked on.
int disable_or_edit(char command) {
    std::string userid;
    if (!settle_userid(command, false, userid)) return -1;
    // Completed as the lookup completes it, so that the maintenance pass
    // runs on the file the dialogue changed.
    std::string keyring = completed_if_absent(arg_count() > 1 ? arg(1) : settings().PUBRING);
    const bool edit = command == 'e';
    const char* failure = edit ? "\aKeyring edit error. " : nullptr;
    const int code = edit ? 14 : 18;
    int status = edit ? edit_key(userid, keyring) : disable_or_revoke_key(userid, keyring);
    if (status < 0) return one_key_failure(status, failure, code);
    status = maint_update(keyring, nullptr);
    if (status == MAINT_NOT_PUBLIC_KEYRING) {
        if (!edit) not_public_keyring_warning(keyring);
        return 0;
    }
    if (status < 0) {
        end_run_if_ending(status);
        msg("\aMaintenance pass error. ");
        return fail(failure, code, status);
    }
    return maintenance_done("maint_update", status);
}

// -ka: the key file (standard input in filter mode or for "-") and the
// keyring it goes to, named or chosen by the key file's first byte.
int add_command() {
    RunFlags& rf = run_flags();
    Settings& s = settings();
    std::string key_file;
    bool stream = false;  // a FIFO, such as a process substitution
    const bool from_stdin = rf.filter_mode || arg(0) == "-";
    if (!from_stdin) {
        if (arg_count() == 0) invalid_args_exit();
        key_file = completed_if_absent(arg(0));
        if (!path_exists(key_file)) {
            msg("\n\aKey file '%s' does not exist.\n", key_file.c_str());
            return fail(nullptr, 11);
        }
        if (input_kind(key_file) == INPUT_OTHER) {
            msg("\n\aError: '%s' is not a regular file.\n", key_file.c_str());
            return fail(nullptr, 11);
        }
        stream = input_kind(key_file) == INPUT_STREAM;
    }
    // The key file is read more than once (binary, then armor): data that
    // can be read only once is kept in a working file.
    if (from_stdin || stream) {
        std::string source = key_file;
        set_working_files_origin(stream ? source : "stdin");
        key_file.clear();
        const int made = tempfile(TMP_WIPE | TMP_SCRATCH, key_file);
        set_working_files_origin("");
        end_run_if_ending(made);
        if (made != TEMP_OK || (stream ? stream_to_file(source, key_file) : stdin_to_file(key_file)) != 0) {
            if (made == TEMP_OK) rmtemp(key_file);
            return fail("\aKeyring add error. ", 12);
        }
    }
    const size_t ring_arg = rf.filter_mode ? 0 : 1;
    std::string keyring;
    if (arg_count() > ring_arg) {
        keyring = completed_always(arg(ring_arg));
    } else {
        uint8_t first = 0;
        read_file_head(key_file, &first, 1);
        keyring = completed_always(first == CTB_SECRET_KEY_BYTE ? s.SECRING : s.PUBRING);
    }
    int status = add_keys_from_file(key_file, keyring);
    if (from_stdin || stream) rmtemp(key_file);
    if (status < 0) return fail("\aKeyring add error. ", 12, status);
    return status;
}

// -kx: the key selected by the user ID into a key file, or onto standard
// output in filter mode, for the key file "-" and with option o "-" (option
// o names the key file when no argument does).
int extract_command() {
    RunFlags& rf = run_flags();
    Settings& s = settings();
    std::string key_file = rf.filter_mode ? "" : arg(1);
    if (key_file.empty() && !rf.filter_mode) key_file = rf.output_file;
    const bool to_stdout = rf.filter_mode || key_file == "-";
    const size_t ring_arg = rf.filter_mode ? 1 : 2;
    std::string keyring = completed_always(arg_count() > ring_arg ? arg(ring_arg) : s.PUBRING);
    std::string userid = arg(0);
    if (!rf.filter_mode && userid.empty() && !settle_userid('x', false, userid)) return -1;
    if (to_stdout) {
        key_file.clear();
        if (int made = tempfile(TMP_SCRATCH, key_file); made != TEMP_OK)
            return fail("\aKeyring extract error. ", 13, made);
    }
    int status = extract_key(userid, key_file, keyring, !to_stdout && s.ARMOR, to_stdout);
    // No name for the armored key file: the run ends with the usage hint.
    if (status == EXTRACT_NO_OUTPUT_NAME) return -1;
    if (status < 0) {
        if (to_stdout) rmtemp(key_file);
        return one_key_failure(status, "\aKeyring extract error. ", 13);
    }
    if (!to_stdout) return 0;
    int written = 0;
    if (s.ARMOR) {
        std::string none;
        int armored = armor_file(key_file, none, "", "", nullptr);
        end_run_if_ending(armored);
        written = armored == 0 ? 0 : -1;
    } else {
        written = file_to_stdout(key_file);
    }
    rmtemp(key_file);
    if (written != 0) return fail(nullptr, 3);
    return 0;
}

// -kr and -krs: removing a key, a user ID or key signatures.
int remove_command(bool signatures) {
    std::string userid;
    if (!settle_userid('r', signatures, userid)) return -1;
    const bool ring_given = arg_count() > 1;
    std::string keyring = completed_if_absent(ring_given ? arg(1) : settings().PUBRING);
    int status = signatures ? remove_signatures(userid, keyring) : remove_key(userid, keyring, !ring_given);
    if (status < 0)
        return one_key_failure(status, signatures ? "\aKey signature remove error. " : "\aKeyring remove error. ",
                               signatures ? 19 : 16);
    return 0;
}

// How many file arguments a key command takes: -kg the key size and the
// exponent bits, -km the keyring, -ka the key file (standard input in
// filter mode) and the keyring, -kx the user ID, the key file (standard
// output in filter mode) and the keyring; the others the user ID and the
// keyring.
size_t key_command_arguments(char command, bool filter_mode) {
    switch (command) {
    case 'm': return 1;
    case 'a': return filter_mode ? 1 : 2;
    case 'x': return filter_mode ? 2 : 3;
    default: return 2;
    }
}

// A key command that asks questions, asked for where none can be answered
// (batch mode, or filter mode, whose standard input holds data): exit 4,
// saying which command needs answers and how a script gives them.
[[noreturn]] void refuse_unanswered(char command) {
    const char* what = command == 'g'   ? "Key generation (-kg)"
                       : command == 'e' ? "Key editing (-ke)"
                       : command == 'd' ? "Disabling or revoking a key (-kd)"
                                        : "Removing signatures (-krs)";
    std::string reason = translate(what);
    reason += translate(run_flags().filter_mode ? " reads its answers from standard input,\n"
                                                  "which filter mode gives to data.\n"
                                                : " asks questions, and batch mode answers none.\n");
    reason += translate("A script gives the answers on standard input, one a line, in a run\n"
                        "without +batchmode and without a terminal (setsid -w detaches one);\n"
                        "a pass phrase that unlocks a key comes from ZUKPASSFD. The manual\n"
                        "page (man zuk, KEYS FROM A SCRIPT) shows each command.\n");
    invalid_args_exit_code(4, reason.c_str());
}

}  // namespace

int dispatch_trust_graph() {
    refuse_unused_arguments(driver_state().file_args, 2);
    std::string userid, keyring;
    view_arguments(userid, keyring);
    const std::string named = completed_if_absent(keyring);
    ListedKeyring listed;
    if (int settled = settle_listed_keyring(named, listed); settled != 0)
        return fail("\aKeyring view error. ", 15, settled);
    int status = write_trust_graph(userid, listed.path, stdout);
    if (status < 0) fail("\aKeyring view error. ", 15);
    return status;
}

int dispatch_key_command(char command) {
    RunFlags& rf = run_flags();
    const bool signatures = driver_state().sign;  // -krs
    const bool needs_keyboard =
        command == 'g' || command == 'd' || command == 'e' || (command == 'r' && signatures);
    refuse_unused_arguments(driver_state().file_args, key_command_arguments(command, rf.filter_mode));
    if (needs_keyboard && (rf.filter_mode || settings().BATCHMODE)) refuse_unanswered(command);

    switch (command) {
    case 'g': return generate();
    case 'v': case 'V': case 'c': return view(command);
    case 'm': return maintenance_check();
    case 's': return certify();
    case 'd': case 'e': return disable_or_edit(command);
    case 'a': return add_command();
    case 'x': return extract_command();
    case 'r': return remove_command(signatures);
    default: invalid_args_exit();
    }
}

}  // namespace zuk
