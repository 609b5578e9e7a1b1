// The configuration file and "+keyword=value" settings: the input is read
// as zuk.ini, then each of its lines is given as a setting.
#include <cstdint>
#include <string>

#include "harness.h"
#include "support/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zukfuzz;
    reset_run_state();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string file = put_file("zuk.ini", text);
    run_guarded([&] {
        zuk::read_config(file);
        size_t start = 0;
        for (int lines = 0; start <= text.size() && lines < 64; ++lines) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            zuk::set_option(std::string(text.substr(start, end - start)));
            start = end + 1;
        }
    });
    clear_scratch({});
    return 0;
}
