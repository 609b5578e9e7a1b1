/*
 * Clears per-run state through each module's own reset call, then replaces the driver's state
 * directly.
 */
#include "driver/run_reset.h"

#include "crypto/passphrase.h"
#include "driver/banner.h"
#include "driver/run_state.h"
#include "keyring/userid_table.h"
#include "support/copies.h"
#include "support/exit.h"
#include "support/option_scanner.h"
#include "support/run_flags.h"
#include "support/settings.h"
#include "support/status_stream.h"
#include "support/tempfiles.h"
#include "support/translate.h"

namespace zuk {

void reset_run_state() {
    reset_settings();
    reset_status_stream();
    reset_run_flags();
    reset_tempfiles();
    wipe_pass_lists();
    reset_translation();
    reset_option_scanner();
    set_clearsig_active(false);
    clear_keyring_list();
    reset_banner();
    // end_run_if_ending stores 3 only while the code is 0, so a leftover code would survive into
    // the next run.
    set_exitcode(0);
    // Assigning a fresh value restores the member defaults, so a field added to DriverState needs
    // no line here.
    driver_state() = DriverState{};
}

}  // namespace zuk
