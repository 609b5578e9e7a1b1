// The key command dispatcher: option k and its sub-command letter.
#pragma once

namespace zuk {

// Runs the key sub-command ('V' is the verbose listing): an exit code (>= 0),
// or a negative status with the exit code stored (the caller then ends
// through usage_exit).
int dispatch_key_command(char command);

// --trust-graph [userid] [keyring]: the DOT description on standard output,
// messages on standard error -> an exit code, or negative as above.
int dispatch_trust_graph();

}  // namespace zuk
