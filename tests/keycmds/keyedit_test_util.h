// Pieces shared by the key editing and disabling tests.
#pragma once

#include <sys/stat.h>

#include <string>

#include "common/test_util.h"
#include "keyring/keyring_test_util.h"
#include "support/settings.h"

namespace zuktest {

inline std::string fixture(const std::string& name) { return read_file(vector_path(name)); }
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A dialogue that must fail: what is selected, what the user types, and a
// part of the message it must print.
struct RefusalCase {
    const char* name;
    const char* select;
    const char* typed;
    const char* message;
};

// Copies of the fixture keyrings as PUBRING and SECRING (the secret one
// mode 0600), and the console for typed answers.
struct FixtureRingsEnv : KeyringEnv {
    FixtureRingsEnv() {
        write_file(zuk::settings().PUBRING, fixture("pubring.zuk"));
        write_file(zuk::settings().SECRING, fixture("secring.zuk"));
        chmod(zuk::settings().SECRING.c_str(), 0600);
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    const std::string& pub() const { return zuk::settings().PUBRING; }
    const std::string& sec() const { return zuk::settings().SECRING; }
    TypedKeys keys;
};

}  // namespace zuktest
