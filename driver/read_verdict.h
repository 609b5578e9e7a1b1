// The verdict of a run that reads a received file, which may hold several
// armored blocks: what the signature checks of every block found, and the
// outputs the run has stored, so that a later block never replaces one.
#pragma once

#include <string>
#include <vector>

#include "packets/sigcheck.h"

namespace zuk {

struct read_verdict {
    int proven = 0;                   // blocks with a good signature and no bad one
    int unproven = 0;                 // blocks that needed one and had none (or a bad
                                      // one), whether they were read to the end or not
    bool bad_signature = false;       // some signature did not match its data
    std::vector<std::string> stored;  // names under which this run stored outputs
};

// Counts one block read with the signature checks it made. A block of keys
// needs no signature of its own (keys carry their certifications).
void note_block(read_verdict& verdict, const signature_report& block, bool keys);

// True when this run has stored an output under the name.
bool stored_by_run(const read_verdict& verdict, const std::string& name);

// The exit code of the run once every block was read: 1 when a signature
// was bad, or in BATCHMODE when a block that needed a good signature lacked
// one or no block had one at all; else 0.
int read_exit_code(const read_verdict& verdict, bool batchmode);

// Why a run in BATCHMODE ends with 1 though no signature was bad, to be
// said once at its end (an intact backup under a pass phrase carries no
// signature, and nothing else would tell why): nullptr when it does not.
const char* batch_exit_reason(const read_verdict& verdict, bool batchmode);

}  // namespace zuk
