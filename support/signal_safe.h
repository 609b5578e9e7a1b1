// Output and state for code that may run inside the interrupt handler:
// plain write(2) calls, no stdio, no allocation.
#pragma once

#include <cstddef>

namespace zuk {

// True once exitZUK has been entered from the interrupt handler.
bool in_signal_exit();
void note_signal_exit();

// Writes a text, or a decimal number, to a descriptor with write(2).
void safe_write(int fd, const char* text);
// Writes len bytes to a descriptor, again after an interrupted write; false
// when the descriptor takes no more.
bool safe_write_bytes(int fd, const char* bytes, size_t len);
void safe_write_int(int fd, long value);

}  // namespace zuk
