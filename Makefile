# The everyday commands. PRESET picks a preset of CMakePresets.json: make test PRESET=tsan
PRESET ?= release
BUILD := build/$(PRESET)
FUZZ_SECONDS ?= 15
JOBS ?= $(shell nproc)
SOURCES = $(shell find platform sdk src suite apps tests bench docs -name '*.h' -o -name '*.cpp')

.PHONY: all packages configure run test check format lint fuzz bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

packages:
	@scripts/install-packages

configure: packages
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET)

run: all
	@scripts/run $(BUILD)/bin

test: all
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --no-tests=error

check: lint
	$(MAKE) test PRESET=asan
	$(MAKE) test PRESET=tsan
	$(MAKE) fuzz

format: packages
	@clang-format-16 -i $(SOURCES)

# The checks read the build's compile database: what the compiler includes and parses.
lint: configure
	@cmake --build $(BUILD) --target build.ninja
	@JOBS=$(JOBS) scripts/check-includes --build $(BUILD)
	@JOBS=$(JOBS) scripts/check-circles --build $(BUILD)
	@JOBS=$(JOBS) scripts/check-locks --build $(BUILD)
	@JOBS=$(JOBS) scripts/check-results --build $(BUILD)
	@scripts/test-checks --build $(BUILD)
	@clang-format-16 --dry-run --Werror $(SOURCES)
	@printf '%s\n' $(filter %.cpp,$(SOURCES)) | xargs -P $(JOBS) -n 1 clang-tidy-16 --quiet \
	  -p $(BUILD) --extra-arg=-Wno-unknown-warning-option --extra-arg=-fno-caret-diagnostics

fuzz:
	$(MAKE) configure PRESET=fuzz
	cmake --build build/fuzz -j $(JOBS) --target fuzzers
	@scripts/fuzz build/fuzz $(FUZZ_SECONDS)

bench: all
	$(BUILD)/bin/zvbench

clean:
	rm -rf build
