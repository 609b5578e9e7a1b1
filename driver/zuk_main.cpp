#include "driver/zuk_main.h"

#include <cstdio>

namespace zuk {

int zuk_main(int argc, char** argv) {
    std::fprintf(stderr, "zuk: not available yet\n");
    return 5;
}

}  // namespace zuk
