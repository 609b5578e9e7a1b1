// State of the running maintenance pass shared by the pass and its dialogues.
#pragma once

#include "support/buffered_file.h"

namespace zuk {

struct MaintState {
    bool show_details = false;  // print what passes 1 and 2 find
    bool check_only = false;    // ask nothing, write nothing
    int answers_needed = 0;     // owner-trust questions left unanswered
    BufferedFileHandle secring;  // the secret keyring of the pass (may be absent)
    BufferedFileHandle bakring;  // the backup keyring of maint_review (may be absent)
};

MaintState& maint_state();

}  // namespace zuk
