/*
 * Checks the command-line scanner by turning its results into one string of tokens and comparing
 * that and the complaints on standard error. The scanner keeps its position between calls, and the
 * caller shares that position: it steps over file names itself and then scans on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/option_scanner.h"

namespace {

// Drives the scanner the way the command line is read: options and file
// names in any order. Gives the results as tokens: a letter (with "=arg"
// when it took one), "+text" for a setting, "0" for a rejected letter,
// "F:name" for an argument taken as a file name.
std::string scan_all(std::vector<std::string> args, std::string* complaints) {
    // A colon after a letter means that it takes an argument, here o, u and z.
    const char* opts = "abcdefghiklmo:prstu:vwxz:ABCDEFGHIKLMO:PRSTU:VWX?";
    // The pointers lead into args, which is this function's own copy and outlives the scan.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    zuk::reset_option_scanner();
    std::string out;
    testing::internal::CaptureStderr();
    // Ends the loop after 50 steps if the scanner stops moving forward.
    int guard = 0;
    while (zuk::option_index() < argc && guard++ < 50) {
        int r = zuk::scan_option(argc, argv.data(), opts);
        std::string tok;
        // -1 means either the end or an argument that is no option. The index tells them apart,
        // and the caller must move it past the file name or the scan would stay there.
        if (r == -1) {
            if (zuk::option_index() >= argc) break;
            tok = "F:" + std::string(argv[zuk::option_index()]);
            zuk::set_option_index(zuk::option_index() + 1);
        } else if (r == 0) {
            tok = "0";
        } else if (r == '+') {
            tok = "+" + std::string(zuk::option_arg());
        } else {
            tok = std::string(1, static_cast<char>(r));
            if (zuk::option_arg()) tok += "=" + std::string(zuk::option_arg());
        }
        out += out.empty() ? tok : " " + tok;
    }
    *complaints = testing::internal::GetCapturedStderr();
    return out;
}

struct ScanCase {
    std::vector<std::string> args;
    std::string tokens;
    std::string complaints;
};

class OptionScannerTest : public testing::TestWithParam<ScanCase> {};

TEST_P(OptionScannerTest, ScansLikeTheCommandLine) {
    const ScanCase& c = GetParam();
    std::string complaints;
    EXPECT_EQ(scan_all(c.args, &complaints), c.tokens);
    EXPECT_EQ(complaints, c.complaints);
}

// An argument may be joined to its letter or follow it, and may be empty, which gives "z=". After
// a rejected letter the rest of the cluster is still read, so "-aqs" gives a, a rejection and s.
// "--" protects just the argument after it: "-a" is taken as a file name, but "-s" is an option
// again. A "+" starts a setting only at the front of an argument, and "-" or "+" alone is a file
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionScannerTest,
    testing::Values(
        ScanCase{{"zuk", "-sat", "letter.txt", "bob"}, "s a t F:letter.txt F:bob", ""},
        ScanCase{{"zuk", "letter.txt", "-e", "bob", "-a"}, "F:letter.txt e F:bob a", ""},
        ScanCase{{"zuk", "-ka"}, "k a", ""},
        ScanCase{{"zuk", "-ofile", "-s"}, "o=file s", ""},
        ScanCase{{"zuk", "-o", "file", "-s"}, "o=file s", ""},
        ScanCase{{"zuk", "-so", "out", "in"}, "s o=out F:in", ""},
        ScanCase{{"zuk", "-Sa"}, "S a", ""},
        ScanCase{{"zuk", "-?"}, "?", ""},
        ScanCase{{"zuk", "-o"}, "0", "zuk: option requires an argument -- o\n"},
        ScanCase{{"./zuk", "-q", "f"}, "0 F:f", "./zuk: illegal option -- q\n"},
        ScanCase{{"zuk", "-aqs"}, "a 0 s", "zuk: illegal option -- q\n"},
        ScanCase{{"zuk", "-:"}, "0", "zuk: illegal option -- :\n"},
        ScanCase{{"zuk", "-", "+"}, "F:- F:+", ""},
        ScanCase{{"zuk", "+armor=on", "-a"}, "+armor=on a", ""},
        ScanCase{{"zuk", "-a+x"}, "a 0 x", "zuk: illegal option -- +\n"},
        ScanCase{{"zuk", "--", "-a", "-s"}, "F:-a s", ""},
        ScanCase{{"zuk", "-z", "", "f"}, "z= F:f", ""}));

}  // namespace
