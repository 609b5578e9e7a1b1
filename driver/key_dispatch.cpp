#include "driver/key_dispatch.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/invalid_args.h"
#include "driver/not_available.h"
#include "driver/run_state.h"
#include "keyring/keygen.h"
#include "keyring/list_keys.h"
#include "packets/certify.h"
#include "support/console.h"
#include "support/exit.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "trust/keymaint.h"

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

// ".zuk" added when no file of the name exists and it has no extension.
std::string completed_if_absent(std::string name) {
    if (!path_exists(name) && !name_has_ext(name)) name += ".zuk";
    return name;
}

// ".zuk" added whenever the name has no extension.
std::string completed_always(std::string name) {
    add_ext_if_none(name, ".zuk");
    return name;
}

int fail(const char* message, int code, int status = -1) {
    if (message) msg("%s", translate(message));
    set_exitcode(code);
    return status;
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
    userid = get_line_text(static_cast<int>(MAX_NAME));
    return true;
}

int view(char command) {
    std::string userid = arg(0);
    std::string keyring = arg_count() > 1 ? arg(1) : settings().PUBRING;
    if (userid == "*") userid.clear();
    if (arg_count() == 1 && has_suffix(arg(0), ".zuk")) {
        keyring = arg(0);
        userid.clear();
    }
    if (command == 'c') {
        int status = dokeycheck(userid, keyring, 0);
        if (status < 0)
            fail("\aKeyring check error.\n", 17);
        else if (!userid.empty())
            return status;
        status = maint_review(keyring, 0);
        if (status == -7) return 0;
        if (status < 0) fail("\aMaintenance pass error. ", 17);
        return status;
    }
    keyring = completed_if_absent(keyring);
    int status = list_keyring(userid, keyring, command == 'V', run_flags().fingerprint_flag);
    if (status < 0) fail("\aKeyring view error. ", 15);
    return status;
}

int maintenance_check() {
    std::string keyring = completed_if_absent(arg_count() > 0 ? arg(0) : settings().PUBRING);
    int status = maint_review(keyring, run_flags().fingerprint_flag ? 3 : 2);
    if (status < 0) {
        if (status == -7) msg("File '%s' is not a public keyring\n", keyring.c_str());
        fail("\aMaintenance pass error. ", 17);
    }
    return status;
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
    if (sign_key(userid, s.MYNAME, keyring) < 0) return fail("\aKey signature error. ", 18);
    int status = maint_update(keyring, nullptr);
    if (status == -7) {
        msg_raw("Warning: '%s' is not a public keyring\n", keyring.c_str());
        return 0;
    }
    if (status < 0) {
        msg("\aMaintenance pass error. ");
        return fail("\aKey signature error. ", 18, status);
    }
    return status;
}

// Sub-commands this build does not offer yet: the usual argument checks,
// then a clear message and the command's failure code.
int unavailable(char command, bool signatures) {
    std::string userid;
    switch (command) {
    case 'a':
        if (!run_flags().filter_mode) {
            if (arg_count() == 0) invalid_args_exit();
            std::string key_file = completed_if_absent(arg(0));
            if (!path_exists(key_file)) {
                msg("\n\aKey file '%s' does not exist.\n", key_file.c_str());
                return fail(nullptr, 11);
            }
        }
        not_available("Adding keys");
        return fail("\aKeyring add error. ", 12);
    case 'x':
        if (!run_flags().filter_mode && !settle_userid('x', false, userid)) return -1;
        not_available("Extracting keys");
        return fail("\aKeyring extract error. ", 13);
    case 'd':
        if (!settle_userid('d', false, userid)) return -1;
        not_available("Disabling and revoking keys");
        return fail(nullptr, 18);
    case 'e':
        if (!settle_userid('e', false, userid)) return -1;
        not_available("Editing keys");
        return fail("\aKeyring edit error. ", 14);
    default:
        if (!settle_userid('r', signatures, userid)) return -1;
        not_available(signatures ? "Removing key signatures" : "Removing keys");
        return signatures ? fail("\aKey signature remove error. ", 19)
                          : fail("\aKeyring remove error. ", 16);
    }
}

}  // namespace

int dispatch_key_command(char command) {
    RunFlags& rf = run_flags();
    if (!rf.filter_mode) set_msg_stream(stdout);
    const bool signatures = driver_state().sign;  // -krs
    const bool needs_keyboard =
        command == 'g' || command == 'd' || command == 'e' || (command == 'r' && signatures);
    if (needs_keyboard && (rf.filter_mode || settings().BATCHMODE)) invalid_args_exit_code(4);

    switch (command) {
    case 'g': return generate();
    case 'v': case 'V': case 'c': return view(command);
    case 'm': return maintenance_check();
    case 's': return certify();
    case 'a': case 'x': case 'd': case 'e': case 'r': return unavailable(command, signatures);
    default: invalid_args_exit();
    }
}

}  // namespace zuk
