# LUMREN: `make demo` runs the program on the sample node, `make test` runs
# every test. Both install what they lack (as root) or say what to install.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: all build test unit e2e asan demo bench stress fuzz format clean

all: build

build:
	@scripts/need.sh build
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target lumren

$(BUILD)/tests.stamp:
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test:
	@scripts/need.sh test
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	$(BUILD)/lumren_tests --gtest_brief=1
	$(BUILD)/lumren_e2e --gtest_brief=1
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=ON -DLUMREN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target lumren_tests
	$(ASAN_BUILD)/lumren_tests --gtest_brief=1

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
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz
