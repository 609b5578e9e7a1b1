// The receiving stages over named files, as the tests drive them: the input
// opened for reading, the output written with what the stage gives (through
// a literal stripper when one is passed, whose packets passed on go to the
// output too). A failed stage leaves no output, as the reading loop
// discards it; so does a stage that writes nothing.
#pragma once

#include <cstdio>
#include <string>

#include "packets/compress.h"
#include "packets/conventional.h"
#include "packets/literal_strip.h"
#include "packets/pk_encrypt.h"
#include "packets/sigcheck.h"
#include "support/byte_stream.h"
#include "support/messages.h"
#include "support/tempfiles.h"

namespace zuk {

namespace file_stages {

// Runs stage(in, sink) with in open on infile and the sink's bytes in
// memory, then writes them to outfile when keep(status) holds.
template <class Stage, class Keep>
int run(const std::string& infile, const std::string& outfile, literal_strip* literal, Stage stage, Keep keep,
        bool pass_other = true) {
    FILE* in = fopen(infile.c_str(), "rb");
    if (!in) {
        msg("\n\aCan't open ciphertext file '%s'\n", shown_name(infile).c_str());
        return -1;
    }
    memory_sink bytes;
    byte_sink out = to_memory(bytes);
    if (literal) {
        literal->out = out;
        if (pass_other) literal->other = out;
    }
    int status = stage(in, literal ? literal_stripper(*literal) : out);
    fclose(in);
    remove(outfile.c_str());
    if (!keep(status)) return status;
    FILE* f = fopen(outfile.c_str(), "wb");
    if (!f || fwrite(bytes.bytes.data(), 1, bytes.used, f) != bytes.used) status = -1;
    if (f) fclose(f);
    return status;
}

inline bool succeeded(int status) { return status >= 0; }

}  // namespace file_stages

inline int decryptfile(const std::string& infile, const std::string& outfile, literal_strip* literal = nullptr) {
    return file_stages::run(
        infile, outfile, literal,
        [&](FILE* in, const byte_sink& out) { return decryptfile(in, infile, out, outfile); },
        file_stages::succeeded);
}

inline int idea_decryptfile(const std::string& infile, const std::string& outfile,
                            literal_strip* literal = nullptr) {
    return file_stages::run(
        infile, outfile, literal,
        [&](FILE* in, const byte_sink& out) { return idea_decryptfile(in, infile, out, outfile); },
        file_stages::succeeded);
}

inline int decompress_file(const std::string& infile, const std::string& outfile, literal_strip* literal = nullptr) {
    return file_stages::run(
        infile, outfile, literal, [&](FILE* in, const byte_sink& out) { return decompress_file(in, out); },
        file_stages::succeeded);
}

inline int strip_literal(const std::string& infile, const std::string& outfile, std::string* name_out,
                         char* mode_out) {
    literal_strip ls;
    int status = file_stages::run(
        infile, outfile, &ls, [&](FILE* in, const byte_sink&) { return strip_literal(in, infile, ls, outfile); },
        file_stages::succeeded, false);
    if (name_out) *name_out = ls.name;
    if (mode_out) *mode_out = ls.mode;
    return status;
}

inline int check_signaturefile(const std::string& infile, const std::string& outfile, bool detached,
                               std::string* literal_name, signature_report* report = nullptr,
                               sigcheck_state* state = nullptr) {
    literal_strip ls;
    signature_report found;
    int status = file_stages::run(
        infile, outfile, &ls,
        [&](FILE* in, const byte_sink&) {
            return check_signaturefile(in, infile, ls, outfile, detached, literal_name, &found, state);
        },
        [&](int s) { return s >= 0 && !found.separate; });
    if (report) *report = found;
    return status;
}

}  // namespace zuk
