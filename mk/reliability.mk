# SPDX-FileCopyrightText: 2026 The dovu developers
# SPDX-License-Identifier: GPL-2.0-or-later

# Reliability (see docs/reliability.md): the whole CTest suite under ASan and
# UBSan, every fuzz target for a bounded time, and the determinism comparison
# of four builds. The damaged-file tests, the long run and the allocation
# count are CTest tests, so test-unit runs them too.
.PHONY: test-reliability test-sanitize test-fuzz test-determinism

FUZZ_SECONDS ?= 60
DETERMINISM_DIR := build/determinism
DETERMINISM_SCRIPTS := $(wildcard tests/reliability/scripts/*.txt)

test-reliability: test-sanitize test-fuzz test-determinism

test-sanitize: deps-test
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize

test-fuzz: deps-test
	JOBS=$(JOBS) fuzz/run $(FUZZ_SECONDS)

# GCC optimised (ci), Clang optimised, GCC unoptimised (debug) and the
# sanitizer build play the same scripts; their traces must agree frame by
# frame, on our fixture data and on the shipped data. The shipped data is
# built first and looked for by the shell, when the recipe runs: make expands
# a whole recipe before its first line, so a $(wildcard) there would only see
# what an earlier build had left.
test-determinism: deps-test
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS) --target dovu dovu_reliability_tool dovu_data
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS) --target dovu
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS) --target dovu
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS) --target dovu
	build/ci/tests/reliability/dovu_reliability_tool fixture $(DETERMINISM_DIR)/fixture
	test -f build/ci/data/dovu.fms || { echo "test-determinism: no shipped data in build/ci/data" >&2; exit 1; }
	tests/reliability/compare-builds $(DETERMINISM_DIR) $(DETERMINISM_DIR)/fixture,build/ci/data \
	  gcc=build/ci/src/dovu clang=build/clang/src/dovu debug=build/debug/src/dovu \
	  sanitize=build/sanitize/src/dovu -- $(DETERMINISM_SCRIPTS)

TEST_TARGETS += test-reliability
