// The sending pipeline: literal or signature, encryption or compression,
// then delivery as armor, a moved file or standard output.
#pragma once

#include <string>

namespace zuk {

// Sends the input path (the user's file, or the copy of standard input in
// filter mode); never returns: ends with exitZUK(0) or usage_exit.
[[noreturn]] void send_file(const std::string& input_path);

}  // namespace zuk
