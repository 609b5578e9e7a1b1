/*
 * Folds the signature findings of each block into one running verdict and turns that into the exit
 * code.
 */
#include "driver/read_verdict.h"

#include <algorithm>

namespace zuk {

void note_block(read_verdict& verdict, const signature_report& block, bool keys) {
    if (block.bad) verdict.bad_signature = true;
    // Good and bad together count as unproven; keys without a good signature move neither count.
    if (block.good && !block.bad)
        ++verdict.proven;
    else if (!keys)
        ++verdict.unproven;
}

bool stored_by_run(const read_verdict& verdict, const std::string& name) {
    return std::find(verdict.stored.begin(), verdict.stored.end(), name) != verdict.stored.end();
}

int read_exit_code(const read_verdict& verdict, bool batchmode) {
    if (verdict.bad_signature) return 1;
    // A batch run that read only unsigned keys has 0 and 0 here and still gives 1.
    if (batchmode && (verdict.proven == 0 || verdict.unproven > 0)) return 1;
    return 0;
}

}  // namespace zuk
