# The two commands of the quick start, and what they build on.
#   make run [ARGS=/s]   build, then run clockmatch (default /d) on the simulated runtime
#   make test            build everything and run every test

ARGS ?= /d
# Warnings are errors where CI builds.
CMAKE_FLAGS := $(if $(CI),-DCLOCKMATCH_WERROR=ON)

LINUX_PACKAGES := cmake=cmake ninja=ninja-build g++=g++ python3=python3 \
                  /usr/include/gtest/gtest.h=libgtest-dev /usr/share/zoneinfo/Europe/Berlin=tzdata
WINDOWS_PACKAGES := x86_64-w64-mingw32-g++=g++-mingw-w64-x86-64 \
                    x86_64-w64-mingw32-dlltool=binutils-mingw-w64-x86-64 \
                    wine=wine /usr/lib/wine/wine64=wine64

.PHONY: all run test linux windows clean

all: linux

# The builds' own output goes to a log, shown only when it fails, so that
# `make run` prints what clockmatch prints.
linux:
	@tools/require-packages $(LINUX_PACKAGES)
	@tools/quietly build/build.log cmake --preset default $(CMAKE_FLAGS)
	@tools/quietly build/build.log cmake --build --preset default

windows:
	@tools/require-packages $(LINUX_PACKAGES) $(WINDOWS_PACKAGES)
	@tools/quietly build-windows/build.log cmake --preset windows $(CMAKE_FLAGS)
	@tools/quietly build-windows/build.log cmake --build --preset windows

run: linux
	@build/bin/clockmatch $(ARGS)

# All packages first, in one go, then both systems.
test:
	@tools/require-packages $(LINUX_PACKAGES) $(WINDOWS_PACKAGES)
	@$(MAKE) --no-print-directory linux windows
	ctest --preset default
	ctest --preset windows

clean:
	rm -rf build build-windows
