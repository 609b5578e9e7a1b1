// The setting shared by the pass-phrase encryption tests: clean settings and
// pass-phrase lists, a random pool that gathers from the system and keeps
// its seed file in the scratch directory, and an empty working-file table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/test_util.h"
#include "crypto/passphrase.h"
#include "crypto/random.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "driver/run_reset.h"

namespace zuktest {

// The IDEA key of a pass phrase, appended to the given pass phrases (as -z
// does).
inline void give_pass_phrase(const char* phrase) {
    uint8_t key[16];
    zuk::hash_pass_phrase(phrase, strlen(phrase), key);
    zuk::given_pass_append(key);
}

class ConventionalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        zuk::reset_run_state();
        zuk::random_reset();
        zuk::random_force_os_gather(1);
        zuk::randSetSeedFileName(dir.file("randseed.bin"));
        zuk::set_scratch_dir(dir.path());
    }
    void TearDown() override {
        zuk::random_force_os_gather(-1);
        zuk::reset_run_state();
    }
    ScratchDir dir;
};

}  // namespace zuktest
