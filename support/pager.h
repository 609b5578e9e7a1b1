// Showing text to the user: the PAGER program, "cat", or the built-in
// screen-by-screen pager. Eyes-only text always uses the built-in pager.
#pragma once

#include <string>

namespace zuk {

// Shows the file: 0, -1 when it cannot be opened or is not text (message
// printed), or the pager program's exit status. When standard output is not
// a terminal the file is copied to it (eyes-only text excepted). The
// built-in pager takes its screen size from the terminal on standard
// output, else from LINES and COLUMNS, else 24 by 80.
int page_file(const std::string& name, bool eyes_only);

// From now on the message stream writes into a new scratch working file: 0,
// or -1 (the message stream is left as it was; always so when standard
// output is not a terminal, where nothing is paged), or TEMP_CANNOT_CREATE
// (said; the stream left as it was).
int begin_paged_output();
// begin_paged_output when wanted; paging tells whether the message stream
// now goes to the pager. 0, or TEMP_CANNOT_CREATE.
int begin_paging_if(bool wanted, bool& paging);

// When a paged output is open: gives the message stream back, shows the
// working file and removes it. 0.
int end_paged_output();

}  // namespace zuk
