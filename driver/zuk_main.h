// The program entry: start-up, the option loop, one operation, exitZUK.
#pragma once

namespace zuk {

// Never returns normally: every run ends through exitZUK or one of the
// three direct exits with code 5.
int zuk_main(int argc, char** argv);

}  // namespace zuk
