/*
 * Reports an unsupported operation; the fixed -1 serves callers as a failure status.
 */
#include "driver/not_available.h"

#include "support/messages.h"

namespace zuk {

int not_available(const char* what) {
    msg("\n\a%s is not available in this version of zuk.\n", what);
    return -1;
}

}  // namespace zuk
