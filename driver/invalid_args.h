// The invalid-arguments exit.
#pragma once

#include <string>
#include <vector>

namespace zuk {

// Banner, "\nInvalid arguments.\n", exit code 5 stored, then usage_exit.
[[noreturn]] void invalid_args_exit();
// The same with another exit code, and the reason (already translated,
// or nullptr) after "Invalid arguments.": 4 for a key command that needs
// answers asked for in filter mode or batch mode.
[[noreturn]] void invalid_args_exit_code(int code, const char* reason = nullptr);

// The invalid-arguments exit (5) for words on the command line that no
// option uses, naming them, then the hint (translated here, may be
// nullptr). Returns when there are no more than `taken` file arguments.
void refuse_unused_arguments(const std::vector<std::string>& file_args, size_t taken,
                             const char* hint = nullptr);

}  // namespace zuk
