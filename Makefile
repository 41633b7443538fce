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
WINEPREFIX_TESTS := $(CURDIR)/$(CROSS)/wineprefix
CMAKE_NATIVE := -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps deps-native native cross module test test-native test-cross demo replay bench clean

all: native

deps-native:
	@scripts/install-deps native

deps:
	@scripts/install-deps all

# Builds print only on failure, so that the demo's output stays readable.
BUILD = cmake --build $(1) -j $(JOBS) $(2) >$(1)/build.log 2>&1 || { cat $(1)/build.log; exit 1; }

native: deps-native
	@cmake -S . -B $(NATIVE) $(CMAKE_NATIVE) >/dev/null
	@$(call BUILD,$(NATIVE))

cross: deps
	@cmake -S . -B $(CROSS) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	@$(call BUILD,$(CROSS))

module: deps
	@cmake -S . -B $(CROSS) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	@$(call BUILD,$(CROSS),--target QuorvelClient)
	@ls -l dist/QuorvelClient.RcModule

test-native: native
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

# The Wine tests share one prefix and one wineserver (a ctest fixture).
test-cross: cross
	cd $(CROSS) && ctest --output-on-failure -j $(JOBS)

test: test-native test-cross

# The main job: the event server and the demo host under Wine, end to end.
demo: native cross
	@scripts/demo

# The replay tool on a recorded session: the repeat filter for given delays.
replay: native
	@$(NATIVE)/tools/rc-replay tools/replay/sample-session.txt

bench: deps-native
	@cmake -S . -B $(BENCH) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_BUILD_TYPE=Release -DQC_SANITIZE=OFF -DQC_FUZZ=OFF >/dev/null
	@cmake --build $(BENCH) -j $(JOBS) --target event_path_bench
	@$(BENCH)/bench/event_path_bench
	@$(MAKE) cross
	@tests/wine/run-in-wine --start $(WINEPREFIX_TESTS)
	@tests/wine/run-in-wine $(WINEPREFIX_TESTS) $(CROSS)/bench/wine/lifecycle_bench.exe \
	  $(CURDIR)/dist/QuorvelClient.RcModule
	@tests/wine/run-in-wine --stop $(WINEPREFIX_TESTS)

clean:
	rm -rf build dist
