# SPDX-FileCopyrightText: 2026 The dovu developers
# SPDX-License-Identifier: GPL-2.0-or-later

# The browser build (emcmake, preset web, in build/web) and its test in
# headless Chromium.
.PHONY: web test-web

# Debian's emcc runs its JavaScript optimiser under node with Debian's
# node modules.
web: export NODE_PATH := /usr/share/nodejs
EMSCRIPTEN_ROOT = $(shell em-config EMSCRIPTEN_ROOT)
WEB_TEST := build/web-test

# The page ships the bundled game data of the release build.
web:
	scripts/install-deps build web
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target dovu_data
	emcmake cmake --preset web -DDOVU_WEB_DATA_DIR=$(CURDIR)/build/release/data
	cmake --build --preset web -j $(JOBS)
	@echo "Serve build/web/site, e.g.: python3 -m http.server -d build/web/site -b 127.0.0.1 8000"

# Data packages of the test's own: the test level; the same without its
# palette file; a level whose start is too near the edge for the view; and
# the determinism scripts' fenced level with keys and doors, which the
# viewer's test watches a recording on beside the native dovu.
test-web: web test-unit
	rm -rf $(WEB_TEST) && mkdir -p $(WEB_TEST)/play $(WEB_TEST)/nopalette $(WEB_TEST)/edge $(WEB_TEST)/watch
	build/ci/tests/hosts/web/dovu_web_fixture $(WEB_TEST)/data
	build/ci/tests/hosts/web/dovu_web_fixture $(WEB_TEST)/edge-data 2 100
	build/ci/tests/reliability/dovu_reliability_tool fixture $(WEB_TEST)/watch-data
	cd $(WEB_TEST)/watch && python3 $(EMSCRIPTEN_ROOT)/tools/file_packager.py dovu.data \
	  --preload ../watch-data/dovu.fmp@/dovu.fmp ../watch-data/dovu.fms@/dovu.fms \
	  ../watch-data/levels.bmp@/levels.bmp --js-output=dovu-data.js >/dev/null
	cd $(WEB_TEST)/edge && python3 $(EMSCRIPTEN_ROOT)/tools/file_packager.py dovu.data \
	  --preload ../edge-data/dovu.fmp@/dovu.fmp ../edge-data/dovu.fms@/dovu.fms \
	  ../edge-data/levels.bmp@/levels.bmp --js-output=dovu-data.js >/dev/null
	cd $(WEB_TEST)/play && python3 $(EMSCRIPTEN_ROOT)/tools/file_packager.py dovu.data \
	  --preload ../data/dovu.fmp@/dovu.fmp ../data/dovu.fms@/dovu.fms \
	  ../data/levels.bmp@/levels.bmp --js-output=dovu-data.js >/dev/null
	cd $(WEB_TEST)/nopalette && python3 $(EMSCRIPTEN_ROOT)/tools/file_packager.py dovu.data \
	  --preload ../data/dovu.fms@/dovu.fms ../data/levels.bmp@/levels.bmp \
	  --js-output=dovu-data.js >/dev/null
	cd tests/hosts/web && npm ci --no-audit --no-fund
	cd tests/hosts/web && DOVU_WEB_SITE=$(CURDIR)/build/web/site DOVU_WEB_PACKS=$(CURDIR)/$(WEB_TEST) \
	  DOVU_WEB_DATA=$(CURDIR)/$(WEB_TEST)/data DOVU_WEB_OUT=$(CURDIR)/$(WEB_TEST)/screenshots \
	  DOVU_WEB_WATCH_DATA=$(CURDIR)/$(WEB_TEST)/watch-data DOVU_NATIVE=$(CURDIR)/build/ci/src/dovu \
	  DOVU_WEB_RECORDING=$(CURDIR)/tests/reliability/scripts/join-and-walk.txt \
	  node --test play.test.mjs

TEST_TARGETS += test-web

# The page playing online on 127.0.0.1 (tests/hosts/web/online.test.mjs):
# pages and a desktop dovu through coturn and a dovu-meet that serves the
# page, against the page's own data and, for the refused match, other data;
# then between two homes behind both kinds of NAT in the online suite's
# namespace rig (online-rig.test.mjs; root only, skipped without).
.PHONY: test-web-online
WEB_ONLINE_TEST := build/web-online-test
test-web-online: web test-unit
	rm -rf $(WEB_ONLINE_TEST) && mkdir -p $(WEB_ONLINE_TEST)
	build/ci/tests/reliability/dovu_reliability_tool fixture $(WEB_ONLINE_TEST)/other-data
	cd tests/hosts/web && npm ci --no-audit --no-fund
	cd tests/hosts/web && DOVU_WEB_SITE=$(CURDIR)/build/web/site DOVU_WEB_DATA=$(CURDIR)/build/release/data \
	  DOVU_OTHER_DATA=$(CURDIR)/$(WEB_ONLINE_TEST)/other-data DOVU_NATIVE=$(CURDIR)/build/ci/src/dovu \
	  DOVU_MEET=$(CURDIR)/tools/meet/dovu-meet.js DOVU_WEB_OUT=$(CURDIR)/$(WEB_ONLINE_TEST)/screenshots \
	  node --test online.test.mjs
	cd tests/hosts/web && for nat in plain random; do \
	  DOVU_RIG_NAT=$$nat DOVU_RIG=$(CURDIR)/tests/online/rig.sh \
	  DOVU_RIG_TURN_CONF=$(CURDIR)/tests/online/turnserver-rig.conf \
	  DOVU_WEB_SITE=$(CURDIR)/build/web/site DOVU_WEB_DATA=$(CURDIR)/build/release/data \
	  DOVU_NATIVE=$(CURDIR)/build/ci/src/dovu DOVU_MEET=$(CURDIR)/tools/meet/dovu-meet.js \
	  DOVU_WEB_OUT=$(CURDIR)/$(WEB_ONLINE_TEST)/screenshots node --test online-rig.test.mjs || exit 1; done

TEST_TARGETS += test-web-online

# The WebAssembly game, as the headless dovu under Node.js (build/web/node),
# plays the determinism scripts to the same per-frame traces, end states and
# exit codes as the native build, on the fixture data and the shipped data.
.PHONY: test-web-determinism
WEB_DETERMINISM_DIR := build/web-determinism
test-web-determinism: web test-unit
	rm -rf $(WEB_DETERMINISM_DIR)
	build/ci/tests/reliability/dovu_reliability_tool fixture $(WEB_DETERMINISM_DIR)/fixture
	test -f build/ci/data/dovu.fms || { echo "test-web-determinism: no shipped data in build/ci/data" >&2; exit 1; }
	tests/reliability/compare-builds $(WEB_DETERMINISM_DIR) $(WEB_DETERMINISM_DIR)/fixture,build/ci/data \
	  gcc=build/ci/src/dovu wasm=build/web/node/dovu -- $(wildcard tests/reliability/scripts/*.txt)

TEST_TARGETS += test-web-determinism
