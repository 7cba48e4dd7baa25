# The one test command is `make test`: install what is missing, configure with
# AddressSanitizer and UndefinedBehaviorSanitizer, build, run every test, then the H.265
# decoder's tests and the recorders' threaded tests once more under ThreadSanitizer, then
# the fuzz targets (built with clang) over their corpora and briefly.
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The builds made here fail on every warning; a plain cmake configuration only shows them.
STRICT = -DLUMO_WERROR=ON
# `make install`: where the release build goes.
PREFIX ?= /usr/local
# `make fuzz`: how long each target is fuzzed, and how many run at once.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(shell n=$$(nproc); echo $$(( n < 4 ? n : 4 )))

.PHONY: all deps configure build test tsan tsan-configure tsan-run tsan-host stress clean bench run host fuzz fuzz-build \
	release install

all: build

deps:
	./scripts/install-deps

# Configured again when this file changes: its flags may have.
$(BUILD)/build.ninja: Makefile
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON $(STRICT) \
	  $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	$(MAKE) build
	$(MAKE) fuzz-build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) tsan-run
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) --timeout 300

# The H.265 decoder's threads and the recorders' under ThreadSanitizer, also a step of
# make test: the decoder and its tests, and the recorders' test programs, built into
# build-tsan and run (ctest -L hevc; of ctest -L control_record the tests TSAN_HOST_TESTS
# names: MP4 recordings whose file is moved while they write, on a network share too, or
# that are killed, recordings whose writer thread a slow or limited disk holds up, starts
# and stops beside the frames, the sweeper of hidden copies). make tsan then also builds
# the host, the control and their libraries there and runs the tests of pages, sessions
# and sound that share one device at once, of sessions whose device keeps a start
# waiting, and of items whose windows the command threads move while the X server tells
# of their places (make tsan-host): most of the tree, so not in make test.
# The item caps' tests make hundreds of items, not threads: too slow under it for their guard.
TSAN_HOST_TESTS = SharedDevice|RandomPages|PageLoad|SessionSharing|Talk|Upgrade|ClassRegistry|NetworkWait|LeaveDuringAWait|DeviceWait|Mp4OnAShare|Mp4Rename|Mp4Killed|ControlOperationsDoNotRaceFrameInput|SlowDisk|SizeLimit|Mp4MoveKilled|StartAndStopDoNotRaceFrameInput|CopySweeper|HiddenCopySweep|HeldDisk|ProcessEnd|X11Item
TSAN_HOST_SLOW = HoldsAtMost

tsan: deps
	$(MAKE) tsan-run
	$(MAKE) tsan-host

tsan-configure:
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMO_TSAN=ON $(STRICT) \
	  $(CMAKE_FLAGS)

tsan-run: tsan-configure
	cmake --build build-tsan -j $(JOBS) --target hevc_tests hevc_checkasm hevcdec_tests \
	  control_record_file_tests control_record_unit_tests record_until_killed
	ctest --test-dir build-tsan -L hevc --output-on-failure -j $(JOBS) --timeout 600
	ctest --test-dir build-tsan -L control_record -R '$(TSAN_HOST_TESTS)' \
	  -E '$(TSAN_HOST_SLOW)' --output-on-failure -j $(JOBS) --timeout 600

tsan-host: tsan-configure
	cmake --build build-tsan -j $(JOBS) --target host_server_tests host_command_tests \
	  control_session_tests platform_com_tests lumoplayer OlvPlayerV4
	ctest --test-dir build-tsan -L 'host|control|platform' -LE control_record \
	  -R '$(TSAN_HOST_TESTS)' -E '$(TSAN_HOST_SLOW)' --output-on-failure -j $(JOBS) --timeout 600

# The libFuzzer targets of tests/fuzz, built with clang (only they and the
# libraries they need), each replayed over its corpus and then fuzzed for
# FUZZ_SECONDS, FUZZ_JOBS at a time, from a new seed each run (make test's
# fuzz step keeps one seed). Faults found: $(FUZZ_BUILD)/fuzz/artifacts;
# executions per second and coverage: $(FUZZ_BUILD)/fuzz/summary.
$(FUZZ_BUILD)/build.ninja: Makefile
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMO_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(STRICT) $(CMAKE_FLAGS)

fuzz-build: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz: deps
	$(MAKE) fuzz-build
	LUMO_FUZZ_SECONDS=$(FUZZ_SECONDS) LUMO_FUZZ_SEED=0 ctest --test-dir $(FUZZ_BUILD) --output-on-failure \
	  -j $(FUZZ_JOBS) --timeout $$(( $(FUZZ_SECONDS) * 2 + 300 ))
	cat $(FUZZ_BUILD)/fuzz/summary/*.txt

# The tests idle and under load (scripts/stress): the window and control test
# programs idle, every test program run whole once, then beside a CPU hog the
# whole suite at three times the core count in parallel, three times, and the
# concurrency-heavy test programs in parallel loops; no file may be left in
# its temporary folder. Ends by itself; logs in $(BUILD)/stress.
stress: deps
	$(MAKE) build
	./scripts/stress $(BUILD)

# The benchmarks and what they need, optimised and without sanitizers or test suites.
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMO_SANITIZE=OFF \
	  -DLUMO_BUILD_TESTS=OFF $(STRICT) $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target benchmarks

# The libraries, their headers and pkg-config files and lumoplayer, optimised,
# without sanitizers or test suites, for programs of one's own; `make install`
# copies them under PREFIX (README.md, "Using the libraries").
release: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMO_BUILD_TESTS=OFF \
	  $(STRICT) $(CMAKE_FLAGS)
	cmake --build build-release -j $(JOBS) --target OlvNetSDK OlvPlayerDll OlvPlayerV4 lumoplayer

install:
	@test -f build-release/cmake_install.cmake || \
	  { echo "make install: nothing to install yet: run make release first"; exit 1; }
	cmake --install build-release --prefix $(PREFIX)

# The live viewer against the device simulator (ARGS go to the viewer, for
# example ARGS="--host 192.168.1.64 --user admin --password x --stream 1").
# Its snapshot goes into the build folder, not the source tree.
run: deps
	$(MAKE) build
	python3 tools/liveview/run_demo.py --viewer $(BUILD)/bin/liveview \
	  --snapshot $(BUILD)/liveview-snapshot.bmp $(ARGS)

# The desktop host with the device simulator and a test page (tools/hostdemo):
# prints the page's address; Ctrl-C ends it (ARGS go to run_host.py, for
# example ARGS="--any-ports --page-port 8081").
host: deps
	$(MAKE) build
	python3 tools/hostdemo/run_host.py --program $(BUILD)/bin/lumoplayer \
	  --folder $(BUILD)/host-demo $(ARGS)

clean:
	rm -rf $(BUILD) build-bench build-tsan build-release $(FUZZ_BUILD)
