/*
 * Tallies what the signature checks found in each block and turns the totals into the run's exit
 * code, its batch message and the decision on held outputs. note_block has to run for each block
 * first, and policy_failed and withheld have to be set, before the results are asked for.
 */
#include "driver/read_verdict.h"

#include <algorithm>

namespace zuk {

void note_block(read_verdict& verdict, const signature_report& block, bool keys) {
    if (block.bad) verdict.bad_signature = true;
    verdict.signatures.insert(verdict.signatures.end(), block.checks.begin(), block.checks.end());
    // One bad signature outweighs a good one in the same block. A key block without a good
    // signature changes neither count.
    if (block.good && !block.bad)
        ++verdict.proven;
    else if (!keys)
        ++verdict.unproven;
}

bool stored_by_run(const read_verdict& verdict, const std::string& name) {
    return std::find(verdict.stored.begin(), verdict.stored.end(), name) != verdict.stored.end();
}

namespace {

bool lacks_good_signature(const read_verdict& verdict, bool batchmode) {
    // A run of key blocks alone can leave both counts at 0, which still fails in batch mode.
    return batchmode && (verdict.proven == 0 || verdict.unproven > 0);
}

}  // namespace

// A bad signature leaves its block unproven too.
bool may_release_output(const read_verdict& verdict) {
    return verdict.unproven == 0 && verdict.policy_failed == POLICY_MET;
}

int read_exit_code(const read_verdict& verdict, bool batchmode) {
    if (verdict.bad_signature || verdict.policy_failed != POLICY_MET || verdict.withheld) return 1;
    return lacks_good_signature(verdict, batchmode) ? 1 : 0;
}

const char* batch_exit_reason(const read_verdict& verdict, bool batchmode) {
    if (verdict.bad_signature || !lacks_good_signature(verdict, batchmode)) return nullptr;
    if (verdict.proven == 0) return "\nNo good signature was read, so batch mode ends with exit code 1.\n";
    return "\nNot every block read carried a good signature, so batch mode ends with exit code 1.\n";
}

}  // namespace zuk
