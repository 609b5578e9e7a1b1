#include "driver/run_end.h"

#include "support/exit.h"
#include "support/run_status.h"

namespace zuk {

void end_run_if_ending(int status) {
    if (status == TEMP_CANNOT_CREATE) {
        // The output's directory cannot be written: the output cannot be.
        if (exitcode() == 0) set_exitcode(3);
        usage_exit();
    }
    if (status == KEYRING_LOCK_FAILED || status == KEYRING_CHANGED_MEANWHILE) exitZUK(EXIT_KEYRING_LOCK);
}

}  // namespace zuk
