# SPDX-FileCopyrightText: 2026 The dovu developers
# SPDX-License-Identifier: GPL-2.0-or-later

# `make bench`: builds the optimised game and runs dovu_bench, which prints
# every step's time and, at the end, the ratios against the memory floor.
# Not part of `make test`. BENCH_ARGS go to the benchmark, for instance
#   make bench BENCH_ARGS=--benchmark_filter=drawImage
# BENCH_BUSY=N also times the frame and the floor in turn with N threads spinning
# beside them (the benchmark starts and stops them itself), so that the
# table gives the frame against the floor on a busy machine too; it
# defaults to one thread for each core but one. BENCH_BUSY=0 leaves them out.
# Before it, bench/extra-rows measures the rows other programs give: the
# share of a core the window takes at 640x480, 960x720 and 1280x960 (the
# real game under a fresh Xvfb each, BENCH_WINDOW_FRAMES frames at 70 fps),
# and the browser build against the native one when build/web/node holds it
# (make web); the table ends with them. Either is skipped, and says so in
# the table, when Xvfb, the window build or the Node.js build is missing.
# BENCH_EXTRA=0 leaves both out.
.PHONY: bench

BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
BENCH_BUSY ?= $(shell echo $$(( $$(nproc) - 1 )))
BENCH_EXTRA ?= 1
BENCH_WINDOW_FRAMES ?= 700

bench:
	scripts/install-deps build
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target dovu_bench dovu
	if [ "$(BENCH_EXTRA)" != 0 ]; then \
	  if cmake --build --preset release --target help | grep -q dovu_host_bench; then \
	    cmake --build --preset release -j $(JOBS) --target dovu_host_bench; fi; \
	  bench/extra-rows build/release/bench/extra-rows.txt \
	    build/release/bench/host/dovu_host_bench $(BENCH_WINDOW_FRAMES); \
	fi
	build/release/bench/dovu_bench --busy=$(BENCH_BUSY) \
	  $(if $(filter 0,$(BENCH_EXTRA)),,--extra=build/release/bench/extra-rows.txt) $(BENCH_ARGS)

# `make bench-web`: the browser build's frame against the native one's. Builds
# the native headless dovu and the WebAssembly one for Node.js, and runs
# bench/web/ratio, which plays the same recording on both and prints their
# microseconds a frame and the ratio, the median of several rounds. Not part
# of `make test`. BENCH_WEB_ARGS go to bench/web/ratio (--frames, --rounds,
# --script).
.PHONY: bench-web
BENCH_WEB_ARGS ?=

bench-web: web
	cmake --build --preset release -j $(JOBS) --target dovu
	bench/web/ratio $(BENCH_WEB_ARGS)

# `make bench-watchers`: what watchers cost a match, from real processes on
# 127.0.0.1 (bench/watchers/watch-bench): the host's CPU and its own count of
# serving them, bytes a second a watcher, and the players' pace and input
# delay, with none and with 8. WATCH_BENCH_ARGS: RUNS FRAMES WATCHERS [KIND]
# (KIND online: an --online match and its watchers through a dovu-meet of
# the benchmark's own; build the online link library first).
.PHONY: bench-watchers
WATCH_BENCH_ARGS ?= 3 2100 8

bench-watchers:
	cmake --build --preset release -j $(JOBS) --target dovu
	bench/watchers/watch-bench build/release $(WATCH_BENCH_ARGS)
