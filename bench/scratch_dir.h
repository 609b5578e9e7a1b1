// Scratch folders of the benchmarks: made under /tmp, removed with all they
// hold when the benchmark program ends.
#pragma once

#include <string>

namespace zukbench {

// Makes /tmp/<prefix>-XXXXXX and has it removed at exit; aborts when it
// cannot be made.
std::string scratch_dir(const char* prefix);

}  // namespace zukbench
