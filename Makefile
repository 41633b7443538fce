# The project's driver. `make test` and `make demo` install whatever is
# missing, build, and run; nothing needs to be set up by hand.
#
#   make test    every test: native unit tests, fuzz run, Wine tests
#   make demo    the main job (see README)
#   make bench   benchmarks, optimised and without sanitizers
#   make module  the DLL alone: dist/QuorvelClient.RcModule
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
NATIVE := build/native
CROSS := build/cross
BENCH := build/bench
CMAKE_NATIVE := -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps deps-native native cross module test test-native test-cross demo bench clean

all: native

deps-native:
	@scripts/install-deps native

deps:
	@scripts/install-deps all

native: deps-native
	@cmake -S . -B $(NATIVE) $(CMAKE_NATIVE) >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

cross: deps
	@cmake -S . -B $(CROSS) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(CROSS) -j $(JOBS)

module: deps
	@cmake -S . -B $(CROSS) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(CROSS) -j $(JOBS) --target QuorvelClient
	@ls -l dist/QuorvelClient.RcModule

test-native: native
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

# The Wine tests share one prefix and one wineserver (a ctest fixture).
test-cross: cross
	cd $(CROSS) && ctest --output-on-failure -j $(JOBS)

test: test-native test-cross

demo: native
	@$(NATIVE)/tools/rc-replay tools/replay/sample-session.txt

bench: deps-native
	@cmake -S . -B $(BENCH) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_BUILD_TYPE=Release -DQC_SANITIZE=OFF -DQC_FUZZ=OFF >/dev/null
	@cmake --build $(BENCH) -j $(JOBS) --target event_path_bench
	@$(BENCH)/bench/event_path_bench

clean:
	rm -rf build dist
