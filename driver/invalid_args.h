// The invalid-arguments exit.
#pragma once

namespace zuk {

// Banner, "\nInvalid arguments.\n", exit code 5 stored, then usage_exit.
[[noreturn]] void invalid_args_exit();
// The same, but with exit code 4 (a key command that needs the keyboard
// asked for in filter mode or batch mode).
[[noreturn]] void invalid_args_exit_code(int code);

}  // namespace zuk
