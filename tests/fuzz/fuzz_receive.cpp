// The receiving loop as a run of "zuk file" has it: armor stripped block by
// block, then every packet stage, against the fixture keyrings with the
// fixture pass phrases given. The first input byte chooses the options
// (bit 0: batch mode, bit 1: -d, bit 2: plaintext to standard output, bit
// 3: packets read once from a stream, as standard input or a FIFO gives
// them); the rest is the received file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "armor/armor.h"
#include "driver/read_verdict.h"
#include "driver/receive.h"
#include "harness.h"
#include "format/framing.h"
#include "packets/sigcheck.h"
#include "support/copies.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/tempfiles.h"

namespace {

constexpr uint8_t OPT_BATCH = 1;
constexpr uint8_t OPT_DECRYPT_ONLY = 2;
constexpr uint8_t OPT_STDOUT = 4;
constexpr uint8_t OPT_STREAM = 8;

// Packets that can be read only once, from a stream the caller owns.
void receive_stream(const std::string& input, zuk::read_verdict& verdict, zuk::sigcheck_state& check) {
    FILE* in = std::fopen(input.c_str(), "rb");
    if (!in) return;
    zuk::unwrap_packets(in, "stdin", verdict, check);
    std::fclose(in);
}

// What the driver does with a received file, minus the file search and
// the usage hint after a failed packet file.
void receive(const std::string& input, bool stream) {
    uint8_t first = 0;
    zuk::read_file_head(input, &first, 1);
    zuk::read_verdict verdict;
    zuk::sigcheck_state check;
    if (stream && (first & 0x80))
        receive_stream(input, verdict, check);
    else if (!(first & 0x80) && zuk::armor_follows(input, 0))
        zuk::unwrap_armor(input, verdict, check);
    else
        zuk::unwrap_packets(input, verdict, check);
}

}  // namespace

// No leak check in this target: a failed armor block ends the run through
// exitZUK, which the harness leaves by longjmp, past the destructors of the
// frames in between (the tool itself ends the process there).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zukfuzz;
    if (size == 0) return 0;
    const uint8_t opts = data[0];
    reset_run_state();
    zuk::Settings& s = zuk::settings();
    zuk::RunFlags& rf = zuk::run_flags();
    // The keyrings as the fixtures have them: a stage may rewrite trust bytes.
    s.PUBRING = put_fixture("pubring.zuk", "pubring.zuk");
    s.SECRING = put_fixture("secring.zuk", "secring.zuk");
    s.BATCHMODE = opts & OPT_BATCH;
    rf.decrypt_only = opts & OPT_DECRYPT_ONLY;
    rf.output_file = (opts & OPT_STDOUT) ? "-" : scratch_file("out");
    rf.to_stdout = opts & OPT_STDOUT;
    give_fixture_pass_phrases();

    const std::string input = put_file("in", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    rf.input_name = input;
    zuk::set_output_place(rf.to_stdout ? "" : rf.output_file);
    run_guarded([&] { receive(input, opts & OPT_STREAM); });
    clear_scratch({"pubring.zuk", "secring.zuk"});
    return 0;
}
