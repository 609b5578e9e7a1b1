// The settings record, its keyword table, and the two ways of setting it:
// the configuration file and "+KEYWORD=value" on the command line. All
// messages here go to standard error untranslated, naming the file (or
// "zuk") and the line or keyword.
#include "support/settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/copies.h"
#include "support/files.h"
#include "support/tempfiles.h"

namespace zuk {

namespace {

// The one record of the process. settings() hands out a reference to it and reset_settings assigns
// into it, so a reference taken earlier stays valid and sees the new values.
Settings record;

enum KeywordType { BOOL, INT, STR };

// Each value is the keyword's index in keywords and in keyword_types, so a keyword added or moved
// in one of the three must be added or moved in all of them.
enum KeywordIndex {
    K_ARMOR, K_COMPRESS, K_SHOWPASS, K_KEEPBINARY, K_LANGUAGE, K_MYNAME, K_TEXTMODE, K_TMP,
    K_TZFIX, K_VERBOSE, K_BAKRING, K_ARMORLINES, K_COMPLETES_NEEDED, K_MARGINALS_NEEDED,
    K_PAGER, K_CERT_DEPTH, K_CHARSET, K_CLEARSIG, K_ENCRYPTTOSELF, K_INTERACTIVE, K_PUBRING,
    K_SECRING, K_RANDSEED, K_COMMENT, K_AUTOSIGN, K_LEGAL_KLUDGE, K_LOCKWAIT, K_STATUSFD,
    K_REQUIREVALID, K_REQUIRESIGNER, K_HOLDOUTPUT, K_BATCHMODE, K_FORCE, K_MAKERANDOM
};

// In this order: the prefix rule and the file's 31-keyword limit depend on it.
const char* const keywords[NUM_KEYWORDS] = {
    "ARMOR", "COMPRESS", "SHOWPASS", "KEEPBINARY", "LANGUAGE", "MYNAME", "TEXTMODE", "TMP",
    "TZFIX", "VERBOSE", "BAKRING", "ARMORLINES", "COMPLETES_NEEDED", "MARGINALS_NEEDED",
    "PAGER", "CERT_DEPTH", "CHARSET", "CLEARSIG", "ENCRYPTTOSELF", "INTERACTIVE", "PUBRING",
    "SECRING", "RANDSEED", "COMMENT", "AUTOSIGN", "LEGAL_KLUDGE", "LOCKWAIT", "STATUSFD",
    "REQUIREVALID", "REQUIRESIGNER", "HOLDOUTPUT", "BATCHMODE", "FORCE", "MAKERANDOM"};

// Decides whether parse_value leaves its result in parsed_number (BOOL, INT) or in parsed_string
// (STR); the keyword's case in apply_setting must read the matching one.
const KeywordType keyword_types[NUM_KEYWORDS] = {
    BOOL, BOOL, BOOL, BOOL, STR, STR, BOOL, STR, INT, INT, STR, INT, INT, INT, STR, INT, STR,
    BOOL, BOOL, BOOL, STR, STR, STR, STR, BOOL, BOOL, INT, INT, BOOL, STR, BOOL, BOOL, BOOL, INT};

const char* const bool_words[2] = {"OFF", "ON"};

// Also the longest keyword that keyword_length takes.
constexpr size_t MAX_LINE = 100;    // collected characters of a configuration line
constexpr size_t MAX_STRING = 99;   // characters of a string value
constexpr size_t MAX_SHORT = 15;    // LANGUAGE and CHARSET

// Parser state for the line (or command-line argument) being handled.
int line_number = 0;
std::string message_name = "zuk";
// The keyword as the user wrote it, perhaps shortened; set by lookup_keyword and quoted in the
// messages of parse_value, so the lookup has to come first.
std::string keyword_written;
int error_count = 0;
// Concerns the current line only, while error_count runs on through the whole file. It keeps
// apply_setting from storing a parsed value left over from an earlier line.
bool line_failed = false;
long parsed_number = 0;
std::string parsed_string;
int last_index = -1;

void count_error() {
    error_count++;
    line_failed = true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string upper(const std::string& s) {
    std::string u = s;
    // Changes only a to z, whatever the locale, which is enough because the tables hold plain
    // capitals.
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// The entry of table that word (in any case) names in full or as the
// prefix of one entry only; -1 with the count of entries it is a prefix of
// in *matches (0: none, several: ambiguous).
int match_prefix(const std::string& word, const char* const* table, int size, int* matches) {
    std::string w = upper(word);
    *matches = 0;
    int last = -1;
    for (int i = 0; i < size; i++) {
        if (std::strncmp(table[i], w.c_str(), w.size()) != 0) continue;
        // A full match wins at once, even when the word also begins a longer entry: "armor" gives
        // ARMOR although ARMORLINES starts the same way. "comp" fits both COMPRESS and
        // COMPLETES_NEEDED and is ambiguous. An empty word is a prefix of every entry.
        if (std::strlen(table[i]) == w.size()) return i;
        ++*matches;
        last = i;
    }
    return *matches == 1 ? last : -1;
}

// The value after the keyword: "=", blanks, then the value by type.
void parse_value(const std::string& text, KeywordType type) {
    // text starts right behind the keyword, so blanks before the "=" are allowed.
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) i++;
    if (i >= text.size() || text[i] != '=') {
        if (line_number > 0)
            std::fprintf(stderr, "%s: expected '=' in line %d\n", message_name.c_str(), line_number);
        else
            std::fprintf(stderr, "%s: expected '=' after \"%s\"\n", message_name.c_str(), keyword_written.c_str());
        count_error();
        return;
    }
    i++;
    while (i < text.size() && is_blank(text[i])) i++;
    std::string rest = text.substr(i);
    // The token ends at the first blank and serves BOOL and INT, which ignore whatever follows it;
    // STR works on the whole rest, since a string may contain blanks.
    size_t tok_end = 0;
    while (tok_end < rest.size() && !is_blank(rest[tok_end])) tok_end++;
    std::string token = rest.substr(0, tok_end);

    switch (type) {
    case BOOL: {
        int matches = 0;
        // The index in bool_words is the value itself: "of" gives 0 and "on" gives 1, while "o"
        // fits both words and is refused.
        int v = match_prefix(token, bool_words, 2, &matches);
        if (v < 0) {
            // Named as the value it is: a known keyword's bad value is no
            // unknown keyword.
            if (line_number > 0)
                std::fprintf(stderr, "%s: bad value \"%s\" for %s in line %d (on or off expected)\n",
                             message_name.c_str(), token.c_str(), keyword_written.c_str(), line_number);
            else
                std::fprintf(stderr, "%s: bad value \"%s\" for %s (on or off expected)\n", message_name.c_str(),
                             token.c_str(), keyword_written.c_str());
            count_error();
            return;
        }
        parsed_number = v;
        return;
    }
    case INT: {
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // otherwise fail a good number.
        errno = 0;
        char* end = nullptr;
        // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8. An empty token skips
        // strtol and leaves end null; the test below checks for the empty token first, so end is
        // not followed then.
        long v = token.empty() ? 0 : std::strtol(token.c_str(), &end, 0);
        if (token.empty() || errno == ERANGE || *end != '\0') {
            if (line_number > 0)
                std::fprintf(stderr, "%s: numeric argument expected in line %d\n", message_name.c_str(),
                             line_number);
            else
                std::fprintf(stderr, "%s: numeric argument required for \"%s\"\n", message_name.c_str(),
                             keyword_written.c_str());
            count_error();
            return;
        }
        parsed_number = v;
        return;
    }
    case STR: {
        std::string value;
        // A quoted string ends at the next quote, with no escapes, and keeps its inner blanks;
        // what follows the closing quote is ignored.
        if (!rest.empty() && rest[0] == '"') {
            size_t close = rest.find('"', 1);
            if (close == std::string::npos) {
                if (line_number > 0)
                    std::fprintf(stderr, "%s: unterminated string in line %d\n", message_name.c_str(),
                                 line_number);
                else
                    std::fprintf(stderr, "unterminated string: '\"%s'\n", rest.c_str() + 1);
                count_error();
                return;
            }
            value = rest.substr(1, close - 1);
        } else {
            size_t hash = rest.find('#');
            // Without a "#" hash is npos, and substr then takes everything.
            value = rest.substr(0, hash);
            while (!value.empty() && value.back() == ' ') value.pop_back();
        }
        // A longer value is cut without a message and does not count as an error.
        if (value.size() > MAX_STRING) value.resize(MAX_STRING);
        parsed_string = value;
        return;
    }
    }
}

// Compares as long and narrows only afterwards, so a number too big for int ends at the limit
// instead of wrapping: clamp(9, 1, 4) is 4.
int clamp(long v, long lo, long hi) { return static_cast<int>(v < lo ? lo : v > hi ? hi : v); }

void apply_setting(int index) {
    // The callers come here even after parse_value has failed; a bad value thus leaves the setting
    // as it was.
    if (line_failed) return;
    Settings& s = record;
    bool on = parsed_number != 0;
    switch (index) {
    case K_ARMOR: s.ARMOR = on; break;
    case K_COMPRESS: s.COMPRESS = on; break;
    case K_SHOWPASS: s.SHOWPASS = on; break;
    case K_KEEPBINARY: s.KEEPBINARY = on; break;
    case K_LANGUAGE: s.LANGUAGE = parsed_string.substr(0, MAX_SHORT); break;
    case K_MYNAME: s.MYNAME = parsed_string; break;
    case K_TEXTMODE: s.TEXTMODE = on ? 't' : 'b'; break;
    case K_TMP:
        s.TMP = parsed_string;
        // The scratch directory is handed on at once, so it has to be set together with the
        // record.
        set_scratch_dir(parsed_string);
        break;
    case K_TZFIX:
        // Any number of hours is accepted; the product wraps instead of
        // overflowing, which leaves the 32-bit time stamp it is added to
        // (modulo 2^32) as the exact product would.
        s.TZFIX = static_cast<long>(static_cast<unsigned long>(parsed_number) * 3600UL);
        break;
    case K_VERBOSE:
        // Two flags from one number: 0 or less is quiet, 1 is neither, 2 or more is verbose.
        s.quiet = parsed_number <= 0;
        s.verbose = parsed_number >= 2;
        break;
    case K_BAKRING: s.BAKRING = parsed_string; break;
    case K_ARMORLINES: s.ARMORLINES = clamp(parsed_number, INT_MIN, INT_MAX); break;
    case K_COMPLETES_NEEDED: s.COMPLETES_NEEDED = clamp(parsed_number, 1, 4); break;
    case K_MARGINALS_NEEDED: s.MARGINALS_NEEDED = clamp(parsed_number, 1, INT_MAX); break;
    case K_PAGER: s.PAGER = parsed_string; break;
    case K_CERT_DEPTH: s.CERT_DEPTH = clamp(parsed_number, 0, 8); break;
    case K_CHARSET: s.CHARSET = parsed_string.substr(0, MAX_SHORT); break;
    case K_CLEARSIG: s.CLEARSIG = on; break;
    case K_ENCRYPTTOSELF: s.ENCRYPTTOSELF = on; break;
    case K_INTERACTIVE: s.INTERACTIVE = on; break;
    case K_PUBRING: s.PUBRING = parsed_string; break;
    case K_SECRING: s.SECRING = parsed_string; break;
    case K_RANDSEED: s.RANDSEED = parsed_string; break;
    case K_COMMENT: s.COMMENT = parsed_string; break;
    case K_AUTOSIGN: s.AUTOSIGN = on; break;
    case K_LEGAL_KLUDGE:
        // Only "off" has an effect here; "on" leaves version_byte at the value it has.
        if (!on) s.version_byte = 2;
        break;
    case K_LOCKWAIT: s.LOCKWAIT = clamp(parsed_number, 0, INT_MAX); break;
    case K_STATUSFD: s.STATUSFD = clamp(parsed_number, -1, INT_MAX); break;
    case K_REQUIREVALID: s.REQUIREVALID = on; break;
    case K_REQUIRESIGNER: s.REQUIRESIGNER = parsed_string; break;
    case K_HOLDOUTPUT: s.HOLDOUTPUT = on; break;
    case K_BATCHMODE: s.BATCHMODE = on; break;
    case K_FORCE: s.FORCE = on; break;
    case K_MAKERANDOM: s.MAKERANDOM = parsed_number; break;
    default: break;
    }
}

// The keyword at the start of text: up to a blank, tab, '=' or the end.
size_t keyword_length(const std::string& text) {
    size_t k = 0;
    while (k < text.size() && k < MAX_LINE && !is_blank(text[k]) && text[k] != '=') k++;
    return k;
}

// Handles one collected configuration line (already checked for bad bytes
// and length).
void config_line(const std::string& line) {
    size_t k = keyword_length(line);
    // Only the first NUM_CONFIG_KEYWORDS entries are searched, so the keywords at the end of the
    // table are unknown in a file. This also changes which prefixes are unique: "ba" means BAKRING
    // here, but on the command line it is ambiguous with BATCHMODE.
    int index = lookup_keyword(line.substr(0, k), keywords, NUM_CONFIG_KEYWORDS);
    last_index = index;
    if (index < 0) return;  // reported; not counted as an error
    parse_value(line.substr(k), keyword_types[index]);
    apply_setting(index);
}

}  // namespace

Settings& settings() { return record; }

void reset_settings() {
    // Restores the record's defaults only; a scratch directory already handed on by TMP is not
    // touched here.
    record = Settings{};
    last_index = -1;
}

const char* keyword_name(int i) { return i >= 0 && i < NUM_KEYWORDS ? keywords[i] : ""; }

int last_keyword_index() { return last_index; }

int lookup_keyword(const std::string& word, const char* const* table, int size) {
    // Recorded before the search, because the messages below and those of a later parse_value
    // quote it.
    keyword_written = word;
    int matches = 0;
    int found = match_prefix(word, table, size, &matches);
    if (found >= 0) return found;
    if (matches > 1)
        std::fprintf(stderr, "%s: \"%s\" is ambiguous\n", message_name.c_str(), keyword_written.c_str());
    else
        std::fprintf(stderr, "%s: unknown keyword: \"%s\"\n", message_name.c_str(), keyword_written.c_str());
    return -1;
}

// Settings take effect line by line, so those from good lines stay in force even when the result
// is -1. A file that cannot be opened is reported but gives 0.
int read_config(const std::string& file_name) {
    line_number = 1;
    error_count = 0;
    message_name = name_part(file_name);
    FILE* f = open_local_text(file_name);
    if (!f) {
        std::fprintf(stderr, "Cannot open configuration file %s\n", file_name.c_str());
        message_name = "zuk";
        line_number = 0;
        return 0;
    }
    bool at_end = false;
    while (!at_end) {
        // Leading blanks are dropped here, so that the keyword stands at the start of line, where
        // config_line looks for it.
        int c = std::fgetc(f);
        while (c == ' ' || c == '\t') c = std::fgetc(f);
        std::string line;
        long bad_pos = -1;
        bool too_long = false;
        bool in_comment = false;
        while (c != EOF && c != '\n' && c != '\r' && c != 26) {
            if (!in_comment) {
                // A "#" further along drops the rest of the line unchecked. One in first place is
                // stored instead, so that the test of line[0] below skips the whole line, bad
                // bytes and excess length included.
                if (c == '#' && !line.empty()) {
                    in_comment = true;
                } else if (line.size() < MAX_LINE) {
                    // Remembers only the first bad byte, as its index in line, which is where the
                    // caret goes.
                    if (bad_pos < 0 && !((c >= 32 && c <= 126) || c == '\t'))
                        bad_pos = static_cast<long>(line.size());
                    line.push_back(static_cast<char>(c));
                } else {
                    too_long = true;
                }
            }
            c = std::fgetc(f);
        }
        // Byte 26 ends the file as well as the line; the text collected before it is still handled
        // below.
        if (c == EOF || c == 26) at_end = true;

        while (!line.empty() && is_blank(line.back())) line.pop_back();
        // Cleared for each line, so that one bad line does not block the settings after it.
        line_failed = false;
        if (!line.empty() && line[0] != '#') {
            if (bad_pos >= 0) {
                std::fprintf(stderr, "> %s\n  ", line.c_str());
                // The two spaces printed before this stand under the "> " of the line above, so a
                // bad byte at index 3 gets the caret in the sixth column.
                std::fprintf(stderr, "%*s^\n", static_cast<int>(bad_pos), "");
                std::fprintf(stderr, "%s: bad character in command on line %d\n", message_name.c_str(),
                             line_number);
                count_error();
            } else if (too_long) {
                std::fprintf(stderr, "%s: line '%.30s...' too long\n", message_name.c_str(), line.c_str());
                count_error();
            } else {
                config_line(line);
            }
        }
        // The third error ends the reading; the lines after it are neither checked nor applied.
        // Unknown keywords do not count towards this.
        if (error_count > 2) at_end = true;
        line_number++;
    }
    std::fclose(f);
    int errors = error_count;
    // Puts the parser state back for the command line: a line number above 0 would make later
    // messages speak of a line in a file.
    line_number = 0;
    message_name = "zuk";
    if (errors > 0) {
        std::fprintf(stderr, "%s: %s%d error(s) detected\n\n", file_name.c_str(),
                     errors > 2 ? "Maximum level of " : "", errors);
        return -1;
    }
    return 0;
}

// Resets the parser state first, since each argument is judged alone. Unlike in a file, an unknown
// or ambiguous keyword is a failure here and gives -1.
int set_option(const std::string& text) {
    line_number = 0;
    error_count = 0;
    line_failed = false;
    message_name = "zuk";
    size_t k = keyword_length(text);
    int index = lookup_keyword(text.substr(0, k), keywords, NUM_KEYWORDS);
    last_index = index;
    if (index < 0) return -1;
    // A bare on/off keyword means "on", so "armor" works like "armor=on". A keyword of another
    // type without a value goes to parse_value, which reports the absent "=".
    if (k == text.size() && keyword_types[index] == BOOL) {
        parsed_number = 1;
    } else {
        parse_value(text.substr(k), keyword_types[index]);
    }
    apply_setting(index);
    return error_count > 0 ? -1 : 0;
}

}  // namespace zuk
