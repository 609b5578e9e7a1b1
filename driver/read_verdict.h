// The verdict of a run that reads a received file, which may hold several
// armored blocks: what the signature checks of every block found, and the
// outputs the run has stored, so that a later block never replaces one.
#pragma once

#include <string>
#include <vector>

#include "keyring/find_key.h"
#include "packets/sigcheck.h"

namespace zuk {

// Plain data a block left, kept back (setting HOLDOUTPUT) until the verdict
// on the whole run tells whether it may be stored.
struct held_output {
    std::string data;  // a working file, or the input itself
    std::string literal_name;
};

struct read_verdict {
    int proven = 0;                   // blocks with a good signature and no bad one
    int unproven = 0;                 // blocks that needed one and had none (or a bad
                                      // one), whether they were read to the end or not
    bool bad_signature = false;       // some signature did not match its data
    std::vector<std::string> stored;  // names under which this run stored outputs
    std::vector<checked_signature> signatures;  // every signature checked, in the order read
    std::vector<held_output> held;    // outputs not stored yet, in the order made
    int policy_failed = 0;            // the read policy's rule that failed (POLICY_MET: none)
    bool withheld = false;            // held outputs were dropped: the run read no good signature
};

// What a script asks of a read, from settings REQUIREVALID and
// REQUIRESIGNER: that each signature be by a key valid by the last
// maintenance pass and not revoked, or by the one key named.
struct read_policy {
    bool require_valid = false;
    bool require_signer = false;
    key_selector signer;  // the key named: its whole key ID or its fingerprint
};

// The rules of the read policy, the first one a read fails.
constexpr int POLICY_MET = 0;
constexpr int POLICY_UNSIGNED = 1;      // a block without a good signature
constexpr int POLICY_NOT_VALID = 2;     // a signer not valid by the last maintenance pass
constexpr int POLICY_REVOKED = 3;       // a signer whose key is revoked
constexpr int POLICY_OTHER_SIGNER = 4;  // a signer other than the key named

// The read policy the settings ask for: 0, or -1 after the message when
// REQUIRESIGNER names no single key.
int make_read_policy(read_policy& policy);

// The first rule of the policy a read fails, and the signer that failed it.
struct policy_failure {
    int rule = POLICY_MET;
    uint8_t keyid[KEYFRAGSIZE] = {};  // the signer, for all rules but POLICY_UNSIGNED
};

// The first rule of the policy that the read fails (rule POLICY_MET: none,
// always so without a policy).
policy_failure judge_read_policy(const read_verdict& verdict, const read_policy& policy);

// The rule's word for the status stream ("unsigned", ...).
const char* policy_rule_word(int rule);

// "POLICY_FAILED rule [keyid]": the rule the read failed, and the signer
// that failed it (none for POLICY_UNSIGNED).
void status_policy_failure(const policy_failure& failure);

// Says why the read fails the policy (at the end of the run).
void tell_policy_failure(const policy_failure& failure);

// True when the outputs held back may be stored: every block read needing
// one carried a good signature and the policy holds.
bool may_release_output(const read_verdict& verdict);

// Counts one block read with the signature checks it made. A block of keys
// needs no signature of its own (keys carry their certifications).
void note_block(read_verdict& verdict, const signature_report& block, bool keys);

// True when this run has stored an output under the name.
bool stored_by_run(const read_verdict& verdict, const std::string& name);

// The exit code of the run once every block was read: 1 when a signature
// was bad, the read policy failed or held outputs were dropped, or in
// BATCHMODE when a block that needed a good signature lacked one or no
// block had one at all; else 0.
int read_exit_code(const read_verdict& verdict, bool batchmode);

// Why a run in BATCHMODE ends with 1 though no signature was bad, to be
// said once at its end (an intact backup under a pass phrase carries no
// signature, and nothing else would tell why): nullptr when it does not.
const char* batch_exit_reason(const read_verdict& verdict, bool batchmode);

}  // namespace zuk
