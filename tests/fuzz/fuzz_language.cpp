// "language.txt" and its index: the input's first piece is language.txt,
// the second (after PART_SEPARATOR), when there is one, a language.idx left
// from an earlier run. The first byte of the input picks the LANGUAGE
// looked up; a few messages are then translated, which builds or loads the
// index and reads the translations.
#include <cstdint>
#include <string>

#include "harness.h"
#include "support/messages.h"
#include "support/settings.h"
#include "support/translate.h"

namespace {

const char* const LANGUAGES[] = {"de", "fr", "es", "muttiwelt"};

const char* const MESSAGES[] = {
    "\nFor a usage summary, type:  zuk -h\n",
    "\aNo configuration file found.\n",
    "\nFile is encrypted.  Secret key is required to read it. ",
    "@translator@",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zukfuzz;
    if (size == 0) return 0;
    reset_run_state();
    auto parts = split_parts(data + 1, size - 1);
    put_file("language.txt", parts[0]);
    if (parts.size() > 1) put_file("language.idx", parts[1]);
    zuk::settings().LANGUAGE = LANGUAGES[data[0] % 4];
    zuk::reset_translation();
    run_guarded([] {
        for (const char* m : MESSAGES) zuk::translate(m);
    });
    zuk::reset_translation();
    clear_scratch({});
    return 0;
}
