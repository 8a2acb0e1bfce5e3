# A thin layer over CMake; `make play` and `make test` are what the README
# tells a newcomer to type.
.PHONY: play build test clean

JOBS ?= $(shell nproc)

build:
	scripts/install-deps build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

play: build
	build/release/src/dovu --data build/release/data

test:
	scripts/install-deps build test
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	ctest --preset ci

clean:
	rm -rf build
