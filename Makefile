# LUMREN: `make demo` runs the program on the sample node, `make test` runs
# every test. Both install what they lack (as root) or say what to install.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)
KEEP_GOING := $(if $(CMAKE_GEN),-k 0,-k)

.PHONY: all build test warnings demo bench stress fuzz format clean

all: build

build:
	@scripts/need.sh build
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target lumren

# Both test binaries are built even when one of them does not compile (a
# test file still being written), every binary that built is run, and the
# target fails at the end when anything failed.
test:
	@scripts/need.sh test
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=ON >/dev/null
	@status=0; \
	cmake --build $(BUILD) -j $(JOBS) -- $(KEEP_GOING) || { status=1; echo "== build of the tests failed"; }; \
	for t in lumren_tests lumren_e2e; do \
	  if [ -x $(BUILD)/$$t ]; then echo "== $$t"; $(BUILD)/$$t --gtest_brief=1 || status=1; fi; \
	done; \
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=ON -DLUMREN_SANITIZE=ON \
	  -DCMAKE_BUILD_TYPE=Debug >/dev/null; \
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target lumren_tests -- $(KEEP_GOING) || \
	  { status=1; echo "== build of the sanitizer tests failed"; }; \
	if [ -x $(ASAN_BUILD)/lumren_tests ]; then echo "== lumren_tests (AddressSanitizer, UBSan)"; \
	  $(ASAN_BUILD)/lumren_tests --gtest_brief=1 || status=1; fi; \
	if [ $$status = 0 ]; then echo "== all tests passed"; else echo "== TESTS FAILED"; fi; \
	exit $$status

# The program built with GCC and with Clang, warnings as errors.
warnings:
	@scripts/need.sh test
	@cmake -S . -B build-gcc-werror $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=g++ -DLUMREN_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS=-Werror >/dev/null
	@cmake --build build-gcc-werror -j $(JOBS) --target lumren
	@cmake -S . -B build-clang-werror $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=clang++ -DLUMREN_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS=-Werror >/dev/null
	@cmake --build build-clang-werror -j $(JOBS) --target lumren

demo: build
	@scripts/need.sh demo
	@scripts/demo.sh $(BUILD)/lumren

bench:
	@scripts/need.sh bench
	@cmake -S . -B build-bench $(CMAKE_GEN) -DLUMREN_TESTS=OFF -DLUMREN_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@scripts/bench.sh build-bench

stress:
	@scripts/need.sh test
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	LUMREN_STRESS=1 $(BUILD)/lumren_e2e --gtest_filter='*Crash*:*Stress*'

fuzz:
	@scripts/need.sh fuzz
	@cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=clang++ -DLUMREN_TESTS=OFF -DLUMREN_FUZZ=ON -DLUMREN_SANITIZE=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@scripts/fuzz.sh build-fuzz

format:
	clang-format -i $$(find src tests bench fuzz -name '*.cc' -o -name '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz build-gcc-werror build-clang-werror
