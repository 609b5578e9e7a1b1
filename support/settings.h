// The settings record: every configuration keyword and its value, set from
// built-in defaults, the configuration file, then "+KEYWORD=value" arguments.
#pragma once

#include <string>

namespace zuk {

struct Settings {
    bool ARMOR = false;
    bool COMPRESS = true;
    bool SHOWPASS = false;
    bool KEEPBINARY = false;
    std::string LANGUAGE = "en";     // at most 15 characters
    std::string MYNAME;              // at most 255 characters (option u)
    char TEXTMODE = 'b';             // literal mode letter: 't' or 'b'
    std::string TMP;
    long TZFIX = 0;                  // seconds (the setting is given in hours)
    bool verbose = false;            // VERBOSE >= 2 (or option l)
    bool quiet = false;              // VERBOSE <= 0
    std::string BAKRING;
    int ARMORLINES = 720;
    int COMPLETES_NEEDED = 1;        // 1 to 4
    int MARGINALS_NEEDED = 2;        // at least 1
    std::string PAGER;
    int CERT_DEPTH = 4;              // 0 to 8
    std::string CHARSET;             // at most 15 characters
    bool CLEARSIG = true;
    bool ENCRYPTTOSELF = false;
    bool INTERACTIVE = false;
    std::string PUBRING;
    std::string SECRING;
    std::string RANDSEED;
    std::string COMMENT;
    bool AUTOSIGN = true;
    int version_byte = 3;            // LEGAL_KLUDGE: off makes new packets version 2
    long LOCKWAIT = 60;              // seconds a run waits for a keyring lock
    int STATUSFD = -1;               // descriptor of the status stream; -1: none
    bool REQUIREVALID = false;       // a read's signers must be valid and not revoked
    std::string REQUIRESIGNER;       // a read's signatures must all be by this key
    bool HOLDOUTPUT = false;         // a read's plaintext waits for a good verdict
    bool BATCHMODE = false;
    bool FORCE = false;
    long MAKERANDOM = 0;
};

// The run's settings record.
Settings& settings();
// Back to the built-in defaults (start-up and tests).
void reset_settings();

// Reads a configuration file: 0, or -1 when it held errors.
int read_config(const std::string& file_name);
// Applies one "KEYWORD=value" given after a plus sign: 0, or -1 on error.
// A boolean keyword alone ("+armor") sets it on.
int set_option(const std::string& text);

// The keyword table: all 34 keywords for the command line, the first 31 for
// the configuration file.
constexpr int NUM_KEYWORDS = 34;
constexpr int NUM_CONFIG_KEYWORDS = 31;
// The keyword's name at index i ("ARMOR", ...).
const char* keyword_name(int i);

// The index of the keyword the last set_option (or configuration line)
// looked up, or -1.
int last_keyword_index();

// Looks word up in table (of size entries): an exact match wins, else a
// unique prefix match. Gives the index, or -1 after printing the
// ambiguous/unknown message on standard error.
int lookup_keyword(const std::string& word, const char* const* table, int size);

}  // namespace zuk
