// The maintenance check command: a check-only pass, then, when trust bytes
// or owner-trust answers are due, a pass over a copy that replaces the
// keyring on the user's word.
#include "keyring/keyring_change.h"
#include "support/buffered_file.h"
#include "support/console.h"
#include "support/files.h"
#include "support/messages.h"
#include "support/pager.h"
#include "support/run_flags.h"
#include "support/run_status.h"
#include "support/settings.h"
#include "support/tempfiles.h"
#include "trust/keymaint.h"
#include "trust/maint_state.h"
#include "trust/trust_dialogs.h"

namespace zuk {

namespace {

bool paging = false;

void end_paging() {
    if (paging) end_paged_output();
    paging = false;
}

}  // namespace

int maint_review(const std::string& keyring, int options) {
    MaintState& st = maint_state();
    st.show_details = (options & 2) != 0;
    if (int begun = begin_paging_if(run_flags().display_only, paging); begun != 0) return begun;
    // The trust table is the listing the user asked for: on standard output,
    // or where the pager reads it; the rest is messages.
    FILE* const listing = paging ? msg_stream() : listing_stream();

    const std::string& bak = settings().BAKRING;
    st.bakring.reset();
    if (!bak.empty()) {
        st.bakring = open_buffered_reader(bak, false);
        if (!st.bakring) msg("\nCan't open backup key ring file '%s'\n", bak.c_str());
    }
    st.check_only = true;
    // The pass gathers the first user IDs that the trust table names
    // signers by.
    FirstUserIds names;
    int r = maint_pass(keyring, nullptr, &names);
    int needed = st.answers_needed;
    st.check_only = false;
    st.bakring.reset();

    if (r < 1) {
        if (r == 0) list_trust(keyring, listing, names);
        end_paging();
        return r;
    }
    if (needed > 0) {
        if (options & 1) list_trust(keyring, listing, names);
        msg("\n%d \"trust parameter(s)\" need to be changed.\n", needed);
        if (options & 1) {
            end_paging();
            return r;
        }
        msg("Continue with '%s' (Y/n)? ", keyring.c_str());
        fflush(msg_stream());
        if (!get_yes_no("continue_keyring", 'y')) {
            end_paging();
            return r;
        }
    }

    // The copy is made from the keyring as noted (or, in batch mode, under
    // its lock): the replacement after the questions checks it is the same.
    KeyringChange change(keyring);
    set_output_place(keyring);
    std::string copy;
    int made = change.status() != 0 ? change.status() : tempfile(0, copy);
    if (made != TEMP_OK || copy_named_file(keyring, copy) != 0) {
        if (!copy.empty()) rmtemp(copy);
        end_paging();
        return run_end_or(made, -1);
    }
    st.show_details = false;
    r = maint_pass(copy, nullptr, &names);
    if (r >= 0) {
        list_trust(copy, listing, names);
        msg("\n%d \"trust parameter(s)\" changed.\n", r);
    }
    end_paging();
    if (r > 0 && !(options & 1)) {
        msg("Update public keyring '%s' (Y/n)? ", keyring.c_str());
        fflush(msg_stream());
        if (get_yes_no("update_keyring", 'y')) {
            // The update is done: the result is the replacement's, so that
            // the run ends with 0 and not with the count of changes.
            int status = change.commit_unchanged();
            if (status == 0) status = replace_with_backup(copy, keyring);
            rmtemp(copy);
            return status;
        }
    }
    rmtemp(copy);
    return r;
}

}  // namespace zuk
