// Start-up wiring of the random layer: operating-system randomness into the
// pool, the keystroke credit into the console, and the pass-list wipe and
// seed save into the exit path (so that support never includes crypto).
#include "crypto/passphrase.h"
#include "crypto/random.h"
#include "support/console.h"
#include "support/exit.h"
#include "support/signal_safe.h"

namespace zuk {

namespace {

// Bytes of operating-system randomness mixed in at start-up, so that the
// pool never rests on keystroke timing alone.
constexpr size_t STARTUP_OS_BYTES = 32;

void exit_wipe() {
    // From the interrupt handler the lists may be mid-change: wipe the keys
    // where they lie and leave the records to the process exit.
    if (in_signal_exit())
        wipe_pass_keys();
    else
        wipe_pass_lists();
}

}  // namespace

void random_startup() {
    lock_pass_keys();
    random_mix_os_bytes(STARTUP_OS_BYTES);
    set_keystroke_hook(keystrokeCredit);
    set_exit_wipe_hook(exit_wipe);
    set_exit_seed_hook(randExitSave);
}

}  // namespace zuk
