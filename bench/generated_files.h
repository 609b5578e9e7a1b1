// Inputs of the end-to-end benchmarks, made the same way every run: text
// (words from a small vocabulary, lines of about 65 characters, deflates to
// about 20 %) or random bytes.
#pragma once

#include <cstddef>
#include <string>

namespace zukbench {

// Writes size bytes of text or random bytes to the file; aborts when it
// cannot be written.
void write_generated(const std::string& name, size_t size, bool text);

}  // namespace zukbench
