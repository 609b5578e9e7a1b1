# The commands people type; CMake does the real work in build/.
# Each target installs what its purpose needs first (scripts/install-deps,
# which calls apt-get only for packages that are missing).
BUILD  ?= build
PREFIX ?= /usr/local
JOBS   ?= $(shell nproc)
# Extra cmake -D settings, e.g. CMAKE_ARGS=-DZUK_WERROR=ON
CMAKE_ARGS ?=

.PHONY: all deps test-deps bench-deps fuzz-deps ct-deps build build-tests test demo bench dudect stress fuzz ct install package clean

all: build

deps:
	@sh scripts/install-deps tool

test-deps:
	@sh scripts/install-deps test

bench-deps:
	@sh scripts/install-deps bench

fuzz-deps:
	@sh scripts/install-deps fuzz

ct-deps:
	@sh scripts/install-deps ct

# The tool alone: no test programs, no test libraries needed.
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-tests: test-deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build-tests
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@sh scripts/demo.sh $(BUILD)/zuk

bench: bench-deps
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DZUK_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@$(BUILD)-bench/bench/zuk_bench

# The timing test of the private operation (dudect style, an hour or more
# at DUDECT_COUNT measurements a run): not part of make bench or make test.
DUDECT_COUNT ?= 1000000
DUDECT_JOBS  ?= 4
dudect: bench-deps
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DZUK_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS) --target zuk_dudect
	@sh bench/dudect/run.sh $(BUILD)-bench/bench/zuk_dudect $(DUDECT_COUNT) $(DUDECT_JOBS)

# Loops that run the program as a user would, many times over (parallel key
# commands, signals at random moments): slow, so not part of `make test`.
stress: build
	@sh tests/stress/run.sh $(BUILD)/zuk

# The fuzz targets of tests/fuzz, built with clang and libFuzzer, each run for
# FUZZ_SECONDS with FUZZ_JOBS worker processes, one target after another.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 6
FUZZ_TARGETS ?=
fuzz: fuzz-deps
	@cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DZUK_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)
	@sh tests/fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

# The constant-time check: the secret operations of tests/ct run under
# valgrind with their secrets marked undefined; fails on any branch or memory
# index that depends on them, and when the openings of the session-key blocks
# of tests/ct/ct_session_key.cpp count different instructions.
ct: ct-deps
	@cmake -S . -B $(BUILD)-ct -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUK_CT=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD)-ct -j $(JOBS)
	@sh tests/ct/run.sh $(BUILD)-ct/ct
	@sh tests/ct/same_work.sh $(BUILD)-ct/ct

# DESTDIR stages the tree (make install DESTDIR=/tmp/x); the program is
# stripped on the way.
install: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

# A Debian package of the same tree under /usr, made by CPack in $(BUILD).
package: build
	@sh scripts/install-deps package
	@cd $(BUILD) && cpack -G DEB

clean:
	@rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-ct
