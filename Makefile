# LUMREN: `make demo` runs the program on the sample node, `make test` runs
# every test. Both install what they lack (as root) or say what to install.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)
KEEP_GOING := $(if $(CMAKE_GEN),-k 0,-k)

.PHONY: all build test warnings demo bench stress network fuzz format format-check clean

all: build

build:
	@scripts/need.sh build
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target lumren

# The tests are registered with CTest: the unit tests, the end-to-end tests
# and the check of the folder order; then the unit tests again under
# AddressSanitizer and UBSan. Every binary that built is run, and the target
# fails at the end when anything failed.
test:
	@scripts/need.sh test
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=ON >/dev/null
	@status=0; \
	cmake --build $(BUILD) -j $(JOBS) -- $(KEEP_GOING) || { status=1; echo "== build of the tests failed"; }; \
	ctest --test-dir $(BUILD) --output-on-failure || status=1; \
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=ON -DLUMREN_SANITIZE=ON \
	  -DCMAKE_BUILD_TYPE=Debug >/dev/null; \
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target lumren_tests -- $(KEEP_GOING) || \
	  { status=1; echo "== build of the sanitizer tests failed"; }; \
	echo "== unit tests under AddressSanitizer and UBSan"; \
	ctest --test-dir $(ASAN_BUILD) -R '^unit$$' --output-on-failure || status=1; \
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

# The benchmarks of bench/, one after another (scripts/bench.sh): every
# one, or those named in BENCH (make bench BENCH="import crc").
# LUMREN_BENCH_QUICK=1 checks that they run, on small sizes;
# LUMREN_BENCH_FULL=1 gives the PASSTHRU file its full 100 MB.
bench:
	@scripts/need.sh bench
	@cmake -S . -B build-bench $(CMAKE_GEN) -DLUMREN_TESTS=OFF -DLUMREN_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@scripts/bench.sh build-bench $(BENCH)

# The crash and busy-node trials, then a small network on binkd (5 nodes,
# one cross link). Both run; the target fails when either failed.
stress:
	@scripts/need.sh test
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@status=0; \
	LUMREN_STRESS=1 $(BUILD)/lumren_e2e --gtest_filter='*Crash*:*Stress*' || status=1; \
	echo "== a network of 5 nodes with one cross link"; \
	LUMREN_NETWORK_NODES=5 LUMREN_NETWORK_CROSS_LINKS=1 LUMREN_NETWORK_TIMEOUT=300 \
	  $(BUILD)/lumren_network || status=1; \
	exit $$status

# The network simulation: LUMREN_NETWORK_NODES nodes (default 30) on
# loopback, each with its own binkd; LUMREN_NETWORK_SEED repeats a run.
# The settings are listed in tests/network/network_main.cc.
network:
	@scripts/need.sh network
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DLUMREN_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target lumren_network
	$(BUILD)/lumren_network

fuzz:
	@scripts/need.sh fuzz
	@cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=clang++ -DLUMREN_TESTS=OFF -DLUMREN_FUZZ=ON -DLUMREN_SANITIZE=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@scripts/fuzz.sh build-fuzz

format:
	clang-format -i $$(find src tests bench fuzz -name '*.cc' -o -name '*.h')

# The formatting CI requires.
format-check:
	clang-format --dry-run -Werror $$(find src tests bench fuzz -name '*.cc' -o -name '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench build-fuzz build-gcc-werror build-clang-werror

# ---- Installation ------------------------------------------------------
# make install [PREFIX=/usr/local] [DESTDIR=/scratch/root]: a stripped
# Release build of its own (build-release), the man pages, and the example
# configuration with the sample binkd, cron, systemd and logrotate files.
PREFIX        ?= /usr/local
DESTDIR       ?=
RELEASE_BUILD ?= build-release
INSTALL       ?= install
BINDIR        ?= $(PREFIX)/bin
MANDIR        ?= $(PREFIX)/share/man
DOCDIR        ?= $(PREFIX)/share/doc/lumren
MAN_PAGES     := man/lumren.1 man/lumren.cfg.5
EXAMPLE_DIRS  := binkd cron logrotate systemd
EXAMPLE_FILES := lumren.cfg BINKLEY.CFG binkd/binkd.conf.fragment binkd/binkd-lumren.conf \
                 cron/lumren.crontab \
                 logrotate/lumren systemd/lumren.service systemd/lumren.timer systemd/lumren.path
EXAMPLE_PROGS := binkd/lumren-exec.sh

.PHONY: install uninstall man-check

install:
	@scripts/need.sh build
	@cmake -S . -B $(RELEASE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DLUMREN_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS) --target lumren
	$(INSTALL) -d '$(DESTDIR)$(BINDIR)' '$(DESTDIR)$(MANDIR)/man1' '$(DESTDIR)$(MANDIR)/man5'
	$(INSTALL) -d $(foreach d,$(EXAMPLE_DIRS),'$(DESTDIR)$(DOCDIR)/examples/$(d)')
	$(INSTALL) -s -m 755 $(RELEASE_BUILD)/lumren '$(DESTDIR)$(BINDIR)/lumren'
	$(INSTALL) -m 644 man/lumren.1 '$(DESTDIR)$(MANDIR)/man1/lumren.1'
	$(INSTALL) -m 644 man/lumren.cfg.5 '$(DESTDIR)$(MANDIR)/man5/lumren.cfg.5'
	$(INSTALL) -m 644 README.md LICENSE '$(DESTDIR)$(DOCDIR)/'
	@set -e; for f in $(EXAMPLE_FILES); do \
	  echo "$(INSTALL) -m 644 examples/$$f '$(DESTDIR)$(DOCDIR)/examples/$$f'"; \
	  $(INSTALL) -m 644 examples/$$f '$(DESTDIR)$(DOCDIR)/examples/'"$$f"; \
	done; \
	for f in $(EXAMPLE_PROGS); do \
	  echo "$(INSTALL) -m 755 examples/$$f '$(DESTDIR)$(DOCDIR)/examples/$$f'"; \
	  $(INSTALL) -m 755 examples/$$f '$(DESTDIR)$(DOCDIR)/examples/'"$$f"; \
	done

# Removes what install put there, file by file; directories only when empty.
uninstall:
	rm -f '$(DESTDIR)$(BINDIR)/lumren' '$(DESTDIR)$(MANDIR)/man1/lumren.1' \
	  '$(DESTDIR)$(MANDIR)/man5/lumren.cfg.5' '$(DESTDIR)$(DOCDIR)/README.md' '$(DESTDIR)$(DOCDIR)/LICENSE'
	rm -f $(foreach f,$(EXAMPLE_FILES) $(EXAMPLE_PROGS),'$(DESTDIR)$(DOCDIR)/examples/$(f)')
	-rmdir $(foreach d,$(EXAMPLE_DIRS),'$(DESTDIR)$(DOCDIR)/examples/$(d)') \
	  '$(DESTDIR)$(DOCDIR)/examples' '$(DESTDIR)$(DOCDIR)' 2>/dev/null

# The man pages render without a warning from groff -ww, and man -l reads
# them. Skips with a message when groff or man is not installed.
man-check:
	@if ! command -v groff >/dev/null 2>&1; then \
	  echo "man-check: groff is not installed (apt-get install groff-base); skipped"; exit 0; \
	fi; \
	status=0; \
	for page in $(MAN_PAGES); do \
	  warnings=$$(groff -ww -man -Tutf8 $$page 2>&1 >/dev/null); \
	  if [ -n "$$warnings" ]; then echo "$$page: groff -ww:"; echo "$$warnings"; status=1; fi; \
	  if command -v man >/dev/null 2>&1; then \
	    errors=$$(MANPAGER=cat PAGER=cat man -l $$page 2>&1 >/dev/null) || status=1; \
	    if [ -n "$$errors" ]; then echo "$$page: man -l:"; echo "$$errors"; status=1; fi; \
	  else echo "man-check: man is not installed (apt-get install man-db); man -l skipped"; fi; \
	done; \
	if [ $$status = 0 ]; then echo "man-check: $(MAN_PAGES) render without warnings"; fi; \
	exit $$status
