/*
 * Looks the argument up in a table that pairs each name with a DriverState member pointer and sets
 * that flag; only a full match counts, so "--colon" gives false.
 */
#include "driver/listing_options.h"

#include <cstring>

#include "driver/run_state.h"

namespace zuk {

bool apply_listing_option(const char* arg) {
    static constexpr struct {
        const char* name;
        bool DriverState::*flag;
    } options[] = {
        {"--colons", &DriverState::colons},
        {"--trust-graph", &DriverState::trust_graph},
    };
    for (const auto& o : options) {
        if (std::strcmp(arg, o.name) != 0) continue;
        driver_state().*o.flag = true;
        return true;
    }
    return false;
}

}  // namespace zuk
