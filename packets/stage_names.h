// What the verbose trace of a sending stage names as the stage's source and
// sink: the stages meet in memory, so these are the names of the chain's
// ends (the user's file or "standard input", the output's name or
// "standard output").
#pragma once

#include <string>

namespace zuk {

struct stage_names {
    std::string source;
    std::string sink;
};

}  // namespace zuk
