#include "driver/help.h"

#include <cstdio>
#include <cstdlib>

#include "driver/banner.h"
#include "support/charset.h"
#include "support/copies.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/pager.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace zuk {

const char* const USAGE_SUMMARY =
    "\nUsage summary:\nTo encrypt a plaintext file with recipent's public key, type:\n"
    "   zuk -e textfile her_userid [other userids] (produces textfile.zuk)\n"
    "To sign a plaintext file with your secret key:\n"
    "   zuk -s textfile [-u your_userid]           (produces textfile.zuk)\n"
    "To sign a plaintext file with your secret key, and then encrypt it\n"
    "   with recipent's public key, producing a .zuk file:\n"
    "   zuk -es textfile her_userid [other userids] [-u your_userid]\n"
    "To encrypt with conventional encryption only:\n   zuk -c textfile\n"
    "To decrypt or check a signature for a ciphertext (.zuk) file:\n"
    "   zuk ciphertextfile [-o plaintextfile]\n"
    "To produce output in ASCII for email, add the -a option to other options.\n"
    "To generate your own unique public/secret key pair:  zuk -kg\n"
    "For help on other key management functions, type:   zuk -k\n";

const char* const KEY_USAGE_SUMMARY =
    "\nKey management functions:\nTo generate your own unique public/secret key pair:\n   zuk -kg\n"
    "To add a key file's contents to your public or secret key ring:\n   zuk -ka keyfile [keyring]\n"
    "To remove a key or a user ID from your public or secret key ring:\n   zuk -kr userid [keyring]\n"
    "To edit your user ID or pass phrase:\n   zuk -ke your_userid [keyring]\n"
    "To extract (copy) a key from your public or secret key ring:\n   zuk -kx userid keyfile [keyring]\n"
    "To view the contents of your public key ring:\n   zuk -kv[v] [userid] [keyring]\n"
    "To check signatures on your public key ring:\n   zuk -kc [userid] [keyring]\n"
    "To sign someone else's public key on your public key ring:\n"
    "   zuk -ks her_userid [-u your_userid] [keyring]\n"
    "To remove selected signatures from a userid on a keyring:\n   zuk -krs userid [keyring]\n";

namespace {

[[noreturn]] void show_help_screen(const char* suffix, const char* summary) {
    show_banner();
    std::string file = help_file_name(suffix);
    // Help files are kept in the set used in transit: with a local set that
    // differs, a converted working copy is shown instead.
    std::string copy;
    if (charset_converts() && path_exists(file)) {
        copy = tempfile(TMP_SCRATCH);
        set_copy_conversion(2);
        if (!copy.empty() && copy_named_file(file, copy) != 0) {
            rmtemp(copy);
            copy.clear();
        }
        set_copy_conversion(0);
    }
    // A missing help file is the usual case: the built-in summary stands in
    // without a complaint about the file.
    if (!path_exists(file) || page_file(copy.empty() ? file : copy, false) != 0)
        std::fputs(translate(summary), msg_stream());
    if (!copy.empty()) rmtemp(copy);
    std::fflush(nullptr);
    std::exit(5);
}

std::string help_file_for(const std::string& base, const std::string& suffix) {
    std::string name = config_dir_path(base) + suffix;
    replace_ext(name, ".hlp");
    return name;
}

}  // namespace

std::string help_file_name(const std::string& suffix) {
    const std::string& language = settings().LANGUAGE;
    if (language != "en") {
        std::string name = help_file_for(language, suffix);
        if (path_exists(name)) return name;
    }
    return help_file_for("zuk", suffix);
}

void show_help() { show_help_screen("", USAGE_SUMMARY); }

void show_key_help() { show_help_screen("key", KEY_USAGE_SUMMARY); }

}  // namespace zuk
