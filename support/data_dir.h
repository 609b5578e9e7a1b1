// The installed data folder: help files, the sample configuration and the
// guide, installed beside the program (share/zuk under the install prefix).
#pragma once

#include <string>

namespace zuk {

// file_name inside the data folder of the installed program, found from the
// program's own location through the path compiled in by the build
// (ZUK_DATA_FROM_BIN, bin to share/zuk); when that folder does not exist,
// inside "share/zuk" beside the program (the build folder's link to the
// source tree's data). Empty when the program's location cannot be read.
std::string data_dir_path(const std::string& file_name);

}  // namespace zuk
