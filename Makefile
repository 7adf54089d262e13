# Dovecart — one-command set-up: `make run`, `make test`, `make demo`, `make bench`, `make sanitize`,
# `make fuzz`, `make package`; `make format-check` and `make tidy` for the code's form.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps run-deps configure build test bench run demo demo-again format format-check tidy \
	clean sanitize fuzz package release-repo demo-repo

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The window and crash tests spend most of their time waiting on the marketplace's pauses, not
# computing, so CTest runs three tests a core.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(TEST_JOBS)

bench: build
	@set -e; for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

# Core, simulator and hub tests under AddressSanitizer and UndefinedBehaviorSanitizer; any finding fails
# the run. The window tests (QtWebEngine) and the crash harness, which drives the window, are left
# out.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_ENV = ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:detect_leaks=1:suppressions=$(CURDIR)/tests/sanitize/asan.supp \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/tests/sanitize/ubsan.supp

sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DDOVECART_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target core_tests sim_tests hub_tests
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) -E '^(gui|crash)\.'

# libFuzzer targets (clang) in build-fuzz/, every reader of outside bytes for FUZZ_TIME seconds
# each; prints the executions per target, and any crash fails the run (scripts/fuzz says more).
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60

fuzz:
	@scripts/install-deps --fuzz
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DDOVECART_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	FUZZ_TIME=$(FUZZ_TIME) scripts/fuzz $(FUZZ_BUILD)

# The Debian packages (CPack), dovecart and dovecart-hub, from the build folder: only the programs
# and the packages' own files are built, so after `make test` it takes little more than the
# packing. It installs only what packing needs; the checks (scripts/check-package,
# scripts/check-repository) install their own tools.
package: configure
	@scripts/install-deps --package
	@cmake --build $(BUILD) -j $(JOBS) --target package_files
	cd $(BUILD) && cpack -G DEB

# The maker's signed APT repository in $(REPO) from the packages of `make package`, added to
# what is there already. REPO_GNUPGHOME (and REPO_KEY when it holds several) names the maker's
# signing key; without it the sandbox's throw-away key of the build folder signs.
REPO ?= $(BUILD)/apt-repo
REPO_GNUPGHOME ?=
REPO_KEY ?=
release-repo: package
	@scripts/install-deps --repo
	@scripts/sandbox-repo-key $(BUILD)/sandbox-repo-key
	scripts/release-repo --gnupghome "$(if $(REPO_GNUPGHOME),$(REPO_GNUPGHOME),$(BUILD)/sandbox-repo-key/gnupg)" \
		$(if $(REPO_KEY),--key $(REPO_KEY)) --trusted-by $(BUILD)/package/dovecart-archive-keyring.gpg $(REPO) \
		$$(ls -t $(BUILD)/dovecart_*_amd64.deb | head -n 1) $$(ls -t $(BUILD)/dovecart-hub_*_amd64.deb | head -n 1)

# The sandbox's repository (build/demo-repo), which `make demo` serves: the package of this build
# and a newer demo release of it (the program stamped one build number higher), signed with the
# sandbox's key. Install the first, then `apt update && apt upgrade` (README: "An upgrade by apt").
demo-repo: package
	@scripts/install-deps --repo
	@cmake --build $(BUILD) --target signrelease
	scripts/demo-repo $(BUILD)

run-deps:
	@scripts/install-deps --run

run: run-deps build
	$(BUILD)/bin/Dovecart

# The sandbox; `make demo-again` starts it on the demo folder as it was left (settings kept).
demo: run-deps build
	@cmake --build $(BUILD) --target demo_release
	scripts/demo $(BUILD)

demo-again: run-deps build
	@cmake --build $(BUILD) --target demo_release
	scripts/demo --keep $(BUILD)

# The sources clang-format and clang-tidy look at.
FORMAT_DIRS = src tests tools bench fuzz
FORMAT_FILES = find $(FORMAT_DIRS) -name '*.h' -o -name '*.cpp'

format:
	@$(FORMAT_FILES) | xargs clang-format -i

# Fails on any source that clang-format would change (CI runs it first: it takes seconds).
format-check: deps
	@$(FORMAT_FILES) | xargs clang-format --dry-run -Werror
	@echo "format-check: every source is formatted"

# clang-tidy (.clang-tidy: naming, function size) over every source of the compile database; the
# findings go to $(BUILD)/tidy.txt (without the colours run-clang-tidy always asks for) with a
# count per check. A report for reviewers: it never fails
# the build, and established names it flags stay as they are (docs/ARCHITECTURE.md, "Names").
tidy: configure
	@scripts/install-deps --tidy
	@run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet '$(CURDIR)/($(subst $(eval) ,|,$(FORMAT_DIRS)))/' \
		2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' > $(BUILD)/tidy.txt || true
	@grep -oE '\[[a-z-]+\]$$' $(BUILD)/tidy.txt | sort | uniq -c || true
	@echo "tidy: $$(grep -c ': warning: ' $(BUILD)/tidy.txt || true) findings, listed in $(BUILD)/tidy.txt"

clean:
	rm -rf $(BUILD)
