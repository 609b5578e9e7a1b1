/*
 * Walks the command line one argument at a time, leaving its results in the shared driver state,
 * run flags and settings. Each argument is tried in a fixed order: the "-@" marker, a long option,
 * then the letter scanner. The scanner's own index is the single cursor, so a branch that bypasses
 * the scanner has to advance it. A scanned letter becomes either the key sub-command or an
 * ordinary option.
 */
#include "driver/option_loop.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "driver/help.h"
#include "driver/invalid_args.h"
#include "driver/long_options.h"
#include "driver/run_state.h"
#include "support/charset.h"
#include "support/option_scanner.h"
#include "support/run_flags.h"
#include "support/settings.h"

namespace zuk {

// A colon marks a letter that takes an argument: o, u and z, in either case. g, i, r and v are
// listed although apply_option refuses them, because they must get through the scanner as key
// sub-commands.
const char* const ZUK_OPTIONS = "abcdefghiklmo:prstu:vwxz:ABCDEFGHIKLMO:PRSTU:VWX?";

namespace {

void apply_setting(const char* text) {
    if (set_option(text ? text : "") < 0) {
        std::fputs("\n", stderr);
        invalid_args_exit();
    }
    // The keyword is matched by unique prefix, so ask which one it was.
    int k = last_keyword_index();
    if (k >= 0 && std::strncmp(keyword_name(k), "CH", 2) == 0) setup_charsets();
}

void apply_option(int letter) {
    DriverState& st = driver_state();
    RunFlags& rf = run_flags();
    Settings& s = settings();
    switch (letter) {
    case 'a': s.ARMOR = true; st.armor_given = true; break;
    case 'b': rf.detached_signature = true; break;
    case 'c':
        st.encrypt = st.conventional = true;
        // Reached in key mode once the sub-command is set: in "-kvc", v is the sub-command and c
        // lands here.
        if (st.key_mode) rf.fingerprint_flag = true;
        break;
    case 'd': rf.decrypt_only = true; break;
    case 'e': st.encrypt = true; break;
    case 'f': rf.filter_mode = true; break;
    case 'h': case '?': show_help();
    case 'k': st.key_mode = true; break;
    case 'l': s.verbose = true; s.quiet = false; break;
    case 'm': rf.display_only = true; break;
    case 'o': rf.output_file = option_arg() ? option_arg() : ""; break;
    case 'p': rf.preserve_name = true; break;
    case 's': st.sign = true; break;
    case 't': s.TEXTMODE = 't'; break;
    case 'u':
        s.MYNAME = option_arg() ? option_arg() : "";
        if (s.MYNAME.size() > 255) s.MYNAME.resize(255);
        rf.userid_given = true;
        break;
    case 'w': st.wipe = true; break;
    case 'x': if (!st.key_mode) rf.use_sha1 = true; break;
    case 'z': break;  // taken before the loop, its argument now blanks
    case '+': apply_setting(option_arg()); break;
    default: invalid_args_exit();  // g, i, r, v outside key mode, and unknown letters
    }
}

}  // namespace

void scan_command_line(int argc, char** argv) {
    DriverState& st = driver_state();
    while (option_index() < argc) {
        const char* arg = argv[option_index()];
        // "-@" arguments stay in the file list for response-file expansion;
        // they are never handed to the scanner.
        if (std::strncmp(arg, "-@", 2) == 0) {
            st.file_args.push_back(arg);
            set_option_index(option_index() + 1);
            continue;
        }
        if (int taken = apply_long_option(argc, argv, option_index())) {
            set_option_index(option_index() + taken);
            continue;
        }
        int c = scan_option(argc, argv, ZUK_OPTIONS);
        // No option letter here: the argument goes to the file list and scanning resumes after it,
        // so options may follow file names.
        if (c == -1) {
            if (option_index() < argc) {
                st.file_args.push_back(argv[option_index()]);
                set_option_index(option_index() + 1);
            }
            continue;
        }
        if (c == 0) invalid_args_exit();
        if (c != '+') c = std::tolower(c);
        // The first letter after k is the sub-command, and a second v turns 'v' into 'V': "-kvv"
        // gives 'V'. Since letters are lowercased first, typing "-kV" gives plain 'v'. A '+'
        // setting never counts as the sub-command.
        if (st.key_mode && c != '+' &&
            (st.key_command == 0 || (st.key_command == 'v' && c == 'v'))) {
            st.key_command = st.key_command == 'v' ? 'V' : static_cast<char>(c);
            continue;
        }
        apply_option(c);
    }
    // Checked only after the loop, since the sub-command may stand in a later argument, as in "-k
    // -v".
    if (st.key_mode && st.key_command == 0) show_key_help();
}

}  // namespace zuk
