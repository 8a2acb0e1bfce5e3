# `make bench`: builds the optimised game and runs dovu_bench, which prints
# every step's time and, at the end, the ratios against the memory floor.
# Not part of `make test`. BENCH_ARGS go to the benchmark, for instance
#   make bench BENCH_ARGS=--benchmark_filter=drawImage
.PHONY: bench

BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

bench:
	scripts/install-deps build
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target dovu_bench
	build/release/bench/dovu_bench $(BENCH_ARGS)
