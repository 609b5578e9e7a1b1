// The state a run builds up in the modules, put back as a fresh process
// has it.
#pragma once

namespace zuk {

// Resets the settings and run flags, the working-file table, the pass-phrase
// lists, the translation lookup, the option scanner, clear-signing, the
// keyring list of the user-ID table, the banner, the stored exit code and
// the driver's own decisions. zuk_main starts from it; each test case starts
// from it and ends with it.
void reset_run_state();

}  // namespace zuk
