// Shared set-up for the armor tests: a scratch directory that also holds
// the working files, default settings, and the message stream captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "common/test_util.h"
#include "driver/run_reset.h"

namespace armortest {

class ArmorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        zuk::reset_run_state();
        zuk::set_scratch_dir(dir.path());
        zuk::set_output_place(dir.file("out.asc"));
        zuk::settings().BATCHMODE = true;
        start_capture();
    }
    void TearDown() override {
        stop_capture();
        zuk::cleanup_tempfiles();
        zuk::reset_run_state();
    }

    // Everything printed on the message stream since the last call.
    std::string messages() {
        std::fflush(capture);
        std::string text(buf, len);
        stop_capture();
        start_capture();
        return text;
    }

    // Names in the scratch directory that look like working files.
    std::vector<std::string> working_files() const {
        std::vector<std::string> found;
        for (const auto& n : dir.list())
            if (n.find(".$") != std::string::npos) found.push_back(n);
        return found;
    }

    std::string path(const std::string& name) const { return dir.file(name); }
    void put(const std::string& name, const std::string& bytes) const {
        zuktest::write_file(dir.file(name), bytes);
    }
    std::string get(const std::string& name) const { return zuktest::read_file(dir.file(name)); }

    zuktest::ScratchDir dir;

private:
    void start_capture() {
        buf = nullptr;
        len = 0;
        capture = open_memstream(&buf, &len);
        zuk::set_msg_stream(capture);
    }
    void stop_capture() {
        zuk::set_msg_stream(nullptr);
        if (capture) std::fclose(capture);
        std::free(buf);
        capture = nullptr;
        buf = nullptr;
    }
    FILE* capture = nullptr;
    char* buf = nullptr;
    size_t len = 0;
};

// Bytes 0, 1, 2, ... as a string of n characters, varied by seed.
inline std::string pattern_bytes(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345;
        s[i] = char(x >> 16);
    }
    return s;
}

}  // namespace armortest
