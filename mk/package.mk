# SPDX-FileCopyrightText: 2026 The dovu developers
# SPDX-License-Identifier: GPL-2.0-or-later

# The Debian package (CPack) and its install test.
.PHONY: package test-package

# build/release/packages/dovu_VERSION_ARCH.deb from the release build.
package:
	scripts/install-deps build package
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	rm -rf build/release/packages
	cd build/release && cpack -G DEB

# The ci build's package, unpacked into a temporary root and started there.
test-package: test-unit
	scripts/install-deps build package
	rm -rf build/ci/packages
	cd build/ci && cpack -G DEB
	tests/packaging/install-test build/ci/packages/dovu_*.deb

TEST_TARGETS += test-package
