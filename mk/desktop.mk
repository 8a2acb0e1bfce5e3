# SPDX-FileCopyrightText: 2026 The dovu developers
# SPDX-License-Identifier: GPL-2.0-or-later

# The desktop host's benchmark: the game in a window on Xvfb servers of its
# own, every presenter at 640x480, 960x720 and 1280x960 (and the CPU one
# again with the other cores busy), 700 frames at 70 fps each; then a table
# with the ratios to the host's old SDL path from the same run. Not part of
# `make test`. HOST_BENCH_ARGS="FRAMES FPS" change each run; PRESENTERS and
# SCREENS what is run (see bench/host/run-table).
.PHONY: bench-host

bench-host: build
	scripts/install-deps build test
	bench/host/run-table build/release/bench/host/dovu_host_bench $(HOST_BENCH_ARGS)
