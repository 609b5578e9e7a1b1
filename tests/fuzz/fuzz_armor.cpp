// The armor reader: every block of a file (plain armor, clear-signed text,
// several blocks one after another), and multi-part messages whose later
// parts are the input's further pieces (see PART_SEPARATOR), stored as the
// part files the reader opens by name.
#include <cstdint>
#include <string>

#include "armor/armor.h"
#include "harness.h"
#include "support/copies.h"

namespace {

// Part file names as a sender's multi-part output has them.
std::string part_name(size_t index) { return index == 0 ? "msg.as1" : "msg.as" + std::to_string(index + 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zukfuzz;
    reset_run_state();
    auto parts = split_parts(data, size);
    for (size_t i = 0; i < parts.size() && i < 9; ++i) put_file(part_name(i), parts[i]);
    const std::string input = scratch_file(part_name(0));
    const std::string output = scratch_file("out");
    run_guarded([&] {
        long curline = 0;
        // A block that does not move the reader on ends the walk, as the
        // receiving loop's armor_follows test does for a damaged block.
        for (int block = 0; block < 64; ++block) {
            zuk::set_clearsig_active(false);
            zuk::armor_charset_header header;
            header.use = true;
            const long before = curline;
            if (zuk::de_armor_file(input, output, curline, &header) != 0) break;
            if (curline <= before || !zuk::armor_follows(input, curline)) break;
        }
    });
    clear_scratch({});
    return 0;
}
