# The desktop host's benchmark: the game in a window on an Xvfb of its own,
# 2,100 frames at 70 fps. Not part of `make test`. HOST_BENCH_ARGS="FRAMES FPS"
# and XVFB_SCREEN=WxHxD change the run.
.PHONY: bench-host

bench-host: build
	scripts/install-deps build test
	bench/host/run-under-xvfb build/release/bench/host/dovu_host_bench $(HOST_BENCH_ARGS)
