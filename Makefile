# The two commands of the quick start, and what they build on.
#   make run [ARGS=/s]   build, then run clockmatch (default /d) on the simulated runtime
#   make test            build everything and run every test

ARGS ?= /d
# Warnings are errors where CI builds.
CMAKE_FLAGS := $(if $(CI),-DCLOCKMATCH_WERROR=ON)

LINUX_PACKAGES := cmake=cmake ninja=ninja-build g++=g++ python3=python3 \
                  /usr/include/gtest/gtest.h=libgtest-dev /usr/share/zoneinfo/Europe/Berlin=tzdata

.PHONY: all build run test clean

all: build

# The build's own output goes to a log, shown only when it fails, so that
# `make run` prints what clockmatch prints.
build:
	@tools/require-packages $(LINUX_PACKAGES)
	@tools/quietly build/build.log cmake --preset default $(CMAKE_FLAGS)
	@tools/quietly build/build.log cmake --build --preset default

run: build
	@build/bin/clockmatch $(ARGS)

test: build
	ctest --preset default

clean:
	rm -rf build
