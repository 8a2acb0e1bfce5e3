# SPDX-FileCopyrightText: 2026 The dovu developers
# SPDX-License-Identifier: GPL-2.0-or-later

# A thin layer over CMake; `make play` and `make test` are what the README
# tells a newcomer to type. Further test suites add themselves to
# TEST_TARGETS from mk/*.mk.
.PHONY: play build test test-unit deps-test clean

JOBS ?= $(shell nproc)
TEST_TARGETS := test-unit

build:
	scripts/install-deps build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Only the game and its data: the tests, fuzzers and benchmarks wait for
# `make build` or `make test`.
play:
	scripts/install-deps build
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target dovu dovu_data
	build/release/src/dovu --data build/release/data

deps-test:
	scripts/install-deps build test online

# The normal build with warnings as errors, and every CTest test in it.
test-unit: deps-test
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	ctest --preset ci

-include mk/*.mk

test: $(TEST_TARGETS)

clean:
	rm -rf build
