/*
 * Ends a run on bad arguments; the exit code must be stored first, because usage_exit takes none.
 */
#include "driver/invalid_args.h"

#include "driver/banner.h"
#include "support/exit.h"
#include "support/messages.h"

namespace zuk {

void invalid_args_exit_code(int code) {
    show_banner();
    msg("\nInvalid arguments.\n");
    set_exitcode(code);
    usage_exit();
}

void invalid_args_exit() { invalid_args_exit_code(5); }

}  // namespace zuk
