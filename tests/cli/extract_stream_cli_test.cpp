// -kx and -kr read the keyring as a stream: the key is found, its block
// copied out (or left out) and the rest copied or looked through, with no
// table of the whole keyring. What a stream can get wrong: a second key
// that fits the selecting text further on, the last block's trailing trust
// packets, a keyring that ends in a cut packet, and a run that ends before
// anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_helpers.h"

using zukcli::Workspace;
using zuktest::RunResult;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The armored key file's name is taken and batch mode gives no other: the
// run ends with the usage hint and 127, the file there as it was.
TEST(ExtractStreamCli, ArmoredKeyFileNameTakenEndsWithTheUsageHint) {
    Workspace ws;
    ws.add_fixture("pubring.zuk");
    ws.write("out.asc", "mine\n");
    RunResult r = ws.run({"-kxa", "alice", "out", "+batchmode"});
    EXPECT_EQ(r.exit_code, 127) << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "Output file 'out.asc' already exists.")) << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "For a usage summary, type:  zuk -h")) << r.out << r.err;
    EXPECT_EQ(ws.read("out.asc"), "mine\n");
    EXPECT_TRUE(ws.working_files().empty());
}

}  // namespace
