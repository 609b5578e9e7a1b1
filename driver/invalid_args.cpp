#include "driver/invalid_args.h"

#include "driver/banner.h"
#include "support/exit.h"
#include "support/messages.h"

namespace zuk {

void invalid_args_exit_code(int code, const char* reason) {
    show_banner();
    msg("\nInvalid arguments.\n");
    if (reason) msg_raw("%s", reason);
    set_exitcode(code);
    usage_exit();
}

void invalid_args_exit() { invalid_args_exit_code(5); }

void refuse_unused_arguments(const std::vector<std::string>& file_args, size_t taken, const char* hint) {
    if (file_args.size() <= taken) return;
    // Quoted one by one, so that words split off an argument meant as one
    // (a pass phrase after -z with a blank in it, say) show as such.
    std::string reason = translate("No option uses these arguments:");
    for (size_t i = taken; i < file_args.size(); ++i) reason += " '" + file_args[i] + "'";
    reason += "\n";
    if (hint) reason += translate(hint);
    invalid_args_exit_code(5, reason.c_str());
}

}  // namespace zuk
