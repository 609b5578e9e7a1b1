// "-@" response files in the recipient list.
#pragma once

#include <string>
#include <vector>

namespace zuk {

// The list with every "-@name" (or "-@" followed by a name) replaced by the
// lines of that file; '#' lines skipped, trailing blanks removed, a blank
// line kept as an empty entry. A file that cannot be opened or read ends
// the run with exit code 3.
std::vector<std::string> expand_response_files(const std::vector<std::string>& list);

}  // namespace zuk
