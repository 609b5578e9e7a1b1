#include "driver/help.h"

#include <cstdio>
#include <cstdlib>

#include "driver/banner.h"
#include "driver/run_end.h"
#include "support/charset.h"
#include "support/copies.h"
#include "support/data_dir.h"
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

// How a help text is shown: as a screen (after the banner, through the
// pager when standard output is a terminal, exit code 5, as options h and ?
// and k alone do) or as plain standard output alone with exit code 0
// (--help). Either way the text itself goes to standard output.
enum class HelpPlace { SCREEN, STDOUT };

[[noreturn]] void show_help_text(const char* suffix, const char* summary, HelpPlace place) {
    if (place == HelpPlace::SCREEN) show_banner();
    std::string file = help_file_name(suffix);
    // Help files are kept in the set used in transit: with a local set that
    // differs, a converted working copy is shown instead.
    std::string copy;
    if (charset_converts() && path_exists(file)) {
        int made = tempfile(TMP_SCRATCH, copy);
        end_run_if_ending(made);
        if (made == TEMP_OK && copy_named_file(file, copy, COPY_TO_LOCAL) != 0) {
            rmtemp(copy);
            copy.clear();
        }
    }
    const std::string& shown = copy.empty() ? file : copy;
    // A missing help file is the usual case: the built-in summary stands in
    // without a complaint about the file.
    bool done = path_exists(file) &&
                (place == HelpPlace::SCREEN ? page_file(shown, false) : file_to_stdout(shown)) == 0;
    if (!done) std::fputs(translate(summary), stdout);
    if (!copy.empty()) rmtemp(copy);
    std::fflush(nullptr);
    std::exit(place == HelpPlace::SCREEN ? 5 : 0);
}

// The help file for the suffix in one folder (dir_path builds its names):
// the LANGUAGE-named one when it exists and LANGUAGE is not "en", else the
// "zuk"-named one.
std::string help_file_in(std::string (*dir_path)(const std::string&), const std::string& suffix) {
    const std::string& language = settings().LANGUAGE;
    if (language != "en") {
        std::string name = dir_path(language + suffix);
        replace_ext(name, ".hlp");
        if (path_exists(name)) return name;
    }
    std::string name = dir_path("zuk" + suffix);
    replace_ext(name, ".hlp");
    return name;
}

}  // namespace

std::string help_file_name(const std::string& suffix) {
    std::string name = help_file_in(config_dir_path, suffix);
    if (path_exists(name)) return name;
    // The installed data folder holds the help files of the release.
    std::string installed = help_file_in(data_dir_path, suffix);
    return path_exists(installed) ? installed : name;
}

void show_help() { show_help_text("", USAGE_SUMMARY, HelpPlace::SCREEN); }

void show_key_help() { show_help_text("key", KEY_USAGE_SUMMARY, HelpPlace::SCREEN); }

void print_help() { show_help_text("", USAGE_SUMMARY, HelpPlace::STDOUT); }

}  // namespace zuk
