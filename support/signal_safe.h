// Output and state for code that may run inside the interrupt handler:
// plain write(2) calls, no stdio, no allocation.
#pragma once

namespace zuk {

// True once exitZUK has been entered from the interrupt handler.
bool in_signal_exit();
void note_signal_exit();

// Writes a text, or a decimal number, to a descriptor with write(2).
void safe_write(int fd, const char* text);
void safe_write_int(int fd, long value);

}  // namespace zuk
