// Secret-key unlocking from a damaged secret keyring: the input is the
// keyring, searched for Alice's key (first byte even) or Bob's (odd) and
// unlocked with the fixture pass phrases given.
#include <cstdint>
#include <string>

#include "crypto/mp.h"
#include "harness.h"
#include "keyring/find_key.h"
#include "keyring/key_packets.h"
#include "support/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zukfuzz;
    if (size == 0) return 0;
    reset_run_state();
    zuk::settings().BATCHMODE = true;
    give_fixture_pass_phrases();
    const std::string ring = put_file("sec.zuk", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    zuk::settings().SECRING = ring;
    run_guarded([&] {
        uint8_t userid[256];
        zuk::set_userid(userid, (data[0] & 1) ? "bob" : "alice");
        uint8_t passkey[16];
        bool pass_used = false;
        uint32_t timestamp = 0;
        zuk::rsa_secret_key key;  // wipes its secret parts itself
        zuk::unlock_secret_key(0, ring, nullptr, &timestamp, passkey, &pass_used, userid, key);
    });
    clear_scratch({});
    return 0;
}
