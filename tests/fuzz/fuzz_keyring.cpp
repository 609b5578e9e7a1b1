// Keyring walking: the input as a keyring is listed (with signatures and
// fingerprints), checked (signatures and trust), then added to a copy of the
// fixture public keyring. Bit 0 of the first byte chooses batch mode; the
// rest is the keyring file.
#include <cstdint>
#include <string>

#include "harness.h"
#include "keycmds/add_keys.h"
#include "keycmds/keycheck.h"
#include "keyring/list_keys.h"
#include "support/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zukfuzz;
    if (size == 0) return 0;
    reset_run_state();
    zuk::Settings& s = zuk::settings();
    s.BATCHMODE = data[0] & 1;
    s.SECRING = put_fixture("secring.zuk", "secring.zuk");
    s.PUBRING = put_fixture("pubring.zuk", "pubring.zuk");
    give_fixture_pass_phrases();
    const std::string ring = put_file("ring.zuk", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    run_guarded([&] {
        zuk::list_keyring("", ring, true, true);
        zuk::dokeycheck("", ring, 1);
        zuk::add_keys_from_file(ring, s.PUBRING);
    });
    clear_scratch({"pubring.zuk", "secring.zuk"});
    return 0;
}
