/*
 * Hands the command line to zuk_main and returns its result.
 */
#include "driver/zuk_main.h"

int main(int argc, char** argv) { return zuk::zuk_main(argc, argv); }
