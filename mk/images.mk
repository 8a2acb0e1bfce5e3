# SPDX-FileCopyrightText: 2026 The dovu developers
# SPDX-License-Identifier: GPL-2.0-or-later

# `make images` redraws the pictures in docs/images/ from the shipped data,
# with the game and its tools from the release build.
.PHONY: images
images: build
	build/release/src/dovu --headless --data build/release/data --frames 150 \
	    --play docs/images/screenshot.txt --screenshot docs/images/screenshot.png
	build/release/tools/dovu-tools render --data build/release/data --shrink 4 \
	    -o docs/images/maze-overview.png
	build/release/tools/dovu-tools render --data build/release/data --area 10,6,40,25 \
	    -o docs/images/start-area.png
	build/release/tools/dovu-tools render --data build/release/data --area 244,9,74,30 \
	    -o docs/images/vault.png
	build/release/tools/dovu-tools sheet --data build/release/data --scale 4 \
	    -o docs/images/pictures.png
