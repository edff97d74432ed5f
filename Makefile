# Thin driver over CMake: `make`, `make test`, `make demo`, `make sanitize`, `make tsan`,
# `make install PREFIX=...`, `make bench`, `make fuzz`. `make demo` needs only a compiler,
# CMake and make; `make test` and `make sanitize` first install what the tests need
# (tools/install-deps.sh).
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
SAN_BUILD := build-sanitize
TSAN_BUILD := build-tsan
# The tests that run threads of their own (verification, player check, batch, library,
# and the progress callback called from the verification's and the check's threads).
TSAN_TESTS ?= PlayerCheck|Verif|Thread|Batch|Library|Plugin|Progress
CMAKE_FLAGS ?=
# ON: tests whose third-party material (../shared) is absent fail instead of skipping.
REQUIRE_SHARED ?= OFF
# 1: `make bench` also times the batch mode over the whole corpus (BENCH_JOBS jobs).
BENCH_BATCH ?= 0
BENCH_JOBS ?= $(shell nproc 2>/dev/null || echo 2)
TEST_FLAGS := -DTUNEMOVER_REQUIRE_SHARED=$(REQUIRE_SHARED)

.PHONY: all build deps test demo sanitize tsan install bench fuzz clean

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

deps:
	@tools/install-deps.sh

test: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTUNEMOVER_TESTS=ON $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The tool alone: no test or benchmark library is looked for.
demo:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTUNEMOVER_TESTS=OFF -DTUNEMOVER_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tunemover
	./$(BUILD)/tunemover -v -p 40 -z f0-ff examples/demo.sid $(BUILD)/demo-relocated.sid

sanitize: deps
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNEMOVER_SANITIZE=ON -DTUNEMOVER_TESTS=ON $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer over the tests whose code runs on threads.
tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNEMOVER_TSAN=ON -DTUNEMOVER_TESTS=ON $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTUNEMOVER_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	BENCH_BATCH=$(BENCH_BATCH) BENCH_JOBS=$(BENCH_JOBS) bench/run.sh $(BUILD)

fuzz:
	fuzz/run.sh

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) build-fuzz
