# The project's driver. `make test` and `make demo` install whatever is
# missing, build, and run; nothing needs to be set up by hand.
#
#   make test    every test: native unit tests, fuzz run, the threads test
#                under ThreadSanitizer, Wine tests of both modules, the
#                Windows kit's tools and its rebuild
#   make demo    the main job (see README)
#   make bench   benchmarks, optimised and without sanitizers
#   make sim     the simulation, optimised: HOURS=<n> simulated hours of
#                seeds from SEED on (default 1), or SEED=<s> alone
#   make module  the DLL alone: dist/QuorvelClient.RcModule
#   make dist    the Windows kit: dist/QuorvelClient-<VERSION>-windows.zip
#                and its .sha256 (both modules, the sample host, the tools)
#
# Map: the five build dirs and their one configure rule each; the build
# targets; the kit; the test, demo, replay and bench runs.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
NATIVE := build/native
CROSS := build/cross
CROSS64 := build/cross64
BENCH := build/bench
TSAN := build/tsan
WINEPREFIX_TESTS := $(CURDIR)/$(CROSS)/wineprefix
WINE := scripts/run-in-wine

CLANG := -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
NATIVE_CONFIG := $(CLANG) -DCMAKE_BUILD_TYPE=RelWithDebInfo
CROSS_CONFIG := -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release
CROSS64_CONFIG := -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release
BENCH_CONFIG := $(CLANG) -DCMAKE_BUILD_TYPE=Release -DQC_SANITIZE=OFF -DQC_FUZZ=OFF
TSAN_CONFIG := $(CLANG) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQC_SANITIZE=OFF \
  -DQC_TSAN=ON -DQC_FUZZ=OFF

.PHONY: all deps deps-native native cross cross64 module module64 dist \
  test test-native test-threads test-cross test-cross64 test-kit demo \
  replay bench sim sim-faults clean

all: native

deps-native:
	@scripts/install-deps native

deps:
	@scripts/install-deps all

# A build dir is configured once, when it has no cache yet; later builds
# re-run CMake by themselves when a CMakeLists changes. So the options
# (the toolchain file above all) are given only on the first configure,
# and a failed configure leaves no cache behind to be mistaken for one.
# $(call CONFIGURE,DIR,OPTIONS)
CONFIGURE = scripts/run-logged $(1)/configure.log cmake -S . -B $(1) $(2) \
  || { rm -f $(1)/CMakeCache.txt; exit 1; }

$(NATIVE)/CMakeCache.txt: | deps-native
	@$(call CONFIGURE,$(NATIVE),$(NATIVE_CONFIG))

$(CROSS)/CMakeCache.txt: | deps
	@$(call CONFIGURE,$(CROSS),$(CROSS_CONFIG))

$(CROSS64)/CMakeCache.txt: | deps
	@$(call CONFIGURE,$(CROSS64),$(CROSS64_CONFIG))

$(BENCH)/CMakeCache.txt: | deps-native
	@$(call CONFIGURE,$(BENCH),$(BENCH_CONFIG))

$(TSAN)/CMakeCache.txt: | deps-native
	@$(call CONFIGURE,$(TSAN),$(TSAN_CONFIG))

# Builds are quiet unless they fail or warn (see scripts/run-logged).
# $(call BUILD,DIR[,TARGET OPTIONS])
BUILD = scripts/run-logged $(1)/build.log cmake --build $(1) -j $(JOBS) $(2)

native: deps-native $(NATIVE)/CMakeCache.txt
	@$(call BUILD,$(NATIVE))

cross: deps $(CROSS)/CMakeCache.txt
	@$(call BUILD,$(CROSS))

cross64: deps $(CROSS64)/CMakeCache.txt
	@$(call BUILD,$(CROSS64))

module: deps $(CROSS)/CMakeCache.txt
	@$(call BUILD,$(CROSS),--target QuorvelClient)
	@ls -l dist/QuorvelClient.RcModule

module64: deps $(CROSS64)/CMakeCache.txt
	@$(call BUILD,$(CROSS64),--target QuorvelClient)
	@ls -l dist/win64/QuorvelClient.RcModule

# The Windows kit: only what goes into it is built (the modules, the
# sample hosts, the Windows tools), then scripts/make-kit packs it the
# same way every time (see README, "Windows kit").
dist: deps $(CROSS)/CMakeCache.txt $(CROSS64)/CMakeCache.txt
	@$(call BUILD,$(CROSS),--target QuorvelClient sample_host rc-event-server rc-replay)
	@$(call BUILD,$(CROSS64),--target QuorvelClient sample_host)
	@scripts/make-kit $(CROSS) $(CROSS64)

# The simulation's short run is one of the native tests: its line is shown.
test-native: native
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)
	@grep -h '^sim: .* simulated hours' $(NATIVE)/Testing/Temporary/LastTest.log

# The lifecycle with real threads under ThreadSanitizer, which cannot share
# a program with AddressSanitizer: a build of its own, of that test alone.
test-threads: deps-native $(TSAN)/CMakeCache.txt
	@$(call BUILD,$(TSAN),--target thread_tests)
	cd $(TSAN) && ctest --output-on-failure -R '^thread_tests$$'

# The Wine tests share one prefix and one wineserver (a ctest fixture); the
# fault tests also run the native event server and silent name server.
# ctest counts the Wine programs; the case counts within them follow.
test-cross: native cross
	@rm -rf $(CROSS)/wine-results
	cd $(CROSS) && ctest --output-on-failure -j $(JOBS); status=$$?; \
	  cd $(CURDIR) && scripts/wine-case-counts $(CROSS)/wine-results \
	  $(CROSS)/wine-programs.txt; exit $$status

# The 64-bit module's Wine tests, in a 64-bit prefix of their own.
test-cross64: cross64
	@rm -rf $(CROSS64)/wine-results
	cd $(CROSS64) && ctest --output-on-failure -j $(JOBS); status=$$?; \
	  cd $(CURDIR) && scripts/wine-case-counts $(CROSS64)/wine-results \
	  $(CROSS64)/wine-programs.txt; exit $$status

# The kit built twice from clean copies of the tree in two folders: the
# zips must be byte-identical and name no build folder, user or host.
test-kit: deps
	@tests/kit/check-reproducible

# The 32-bit Wine run comes last: its case count is the run's closing line.
test: test-native test-threads test-kit test-cross64 test-cross

# The main job: the event server and the demo host under Wine, end to end.
demo: native cross
	@scripts/demo

# The replay tool on a recorded session: the repeat filter for given delays.
replay: native
	@$(NATIVE)/tools/rc-replay tools/replay/sample-session.txt

# The fault figures come from the fault tests in their measuring mode (as
# root, in namespaces of their own; about 40 s).
bench: deps-native $(BENCH)/CMakeCache.txt native cross
	@$(call BUILD,$(BENCH),--target event_path_bench)
	@$(BENCH)/bench/event_path_bench
	@$(WINE) --start $(WINEPREFIX_TESTS)
	@$(WINE) $(WINEPREFIX_TESTS) $(CROSS)/bench/wine/lifecycle_bench.exe \
	  $(CURDIR)/dist/QuorvelClient.RcModule; \
	  status=$$?; $(WINE) --stop $(WINEPREFIX_TESTS); exit $$status
	@tests/faults/fault_figures.sh

# The simulation in the optimised build (no sanitizers): HOURS=<n>
# simulated hours from seed SEED (default 1) on, or the one run of SEED;
# EDGES=1 also counts the lines on the rules' edges and fails on one never
# hit.
sim: deps-native $(BENCH)/CMakeCache.txt
	@$(call BUILD,$(BENCH),--target core_sim)
	@$(BENCH)/tests/sim/core_sim $(if $(HOURS),--hours $(HOURS)) \
	  $(if $(SEED),--seed $(SEED)) $(if $(EDGES),--edges)

# The planted faults of tests/sim/planted, each in a copy of the tree: each
# must be caught within 200 simulated hours of the seeds from 1 on (each
# run stops at its first violation; a few minutes, most of them builds,
# with 6 jobs unless JOBS is given).
sim-faults: deps-native
	@$(if $(filter command line,$(origin JOBS)),JOBS=$(JOBS)) tests/sim/plant-faults

clean:
	rm -rf build dist
