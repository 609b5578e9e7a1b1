// Stage files: opened with a stage buffer, and the failure told in the
// stage's own words.
#include "packets/stage_files.h"

#include "support/stream_buffer.h"
#include "support/copies.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/tempfiles.h"

namespace zuk {

FILE* open_stage_input(const std::string& name, const char* cant_open) {
    FILE* in = stage_stream(fopen(name.c_str(), "rb"));
    if (!in) msg(cant_open, shown_name(name).c_str());
    return in;
}

FILE* create_stage_output(const std::string& name, const char* cant_create, FILE* in) {
    FILE* out = stage_stream(create_for_writing(name));
    if (!out) {
        msg(cant_create, shown_name(name).c_str());
        if (in) stage_close(in);
    }
    return out;
}

int close_stage_output(FILE* out) {
    int wr = check_write_error(out);
    stage_close(out);
    return wr;
}

}  // namespace zuk
