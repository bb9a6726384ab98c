# The two commands of the quick start, and what they build on.
#   make run [ARGS=/s]   build, then run clockmatch (default /d) on the simulated runtime
#   make test            build everything and run every test
#   make fuzz            run the command-line fuzzer for longer (FUZZ_SECONDS, default 600)
#   make bench           measure what clockmatch costs against date and true

ARGS ?= /d
FUZZ_SECONDS ?= 600
# Warnings are errors where CI builds.
CMAKE_FLAGS := $(if $(CI),-DCLOCKMATCH_WERROR=ON)

LINUX_PACKAGES := cmake=cmake ninja=ninja-build g++=g++ python3=python3 \
                  /usr/include/gtest/gtest.h=libgtest-dev /usr/share/zoneinfo/Europe/Berlin=tzdata \
                  faketime=faketime
WINDOWS_PACKAGES := x86_64-w64-mingw32-g++=g++-mingw-w64-x86-64 \
                    x86_64-w64-mingw32-dlltool=binutils-mingw-w64-x86-64 \
                    wine=wine /usr/lib/wine/wine64=wine64
CHECK_PACKAGES := valgrind=valgrind clang++=clang ansible-playbook=ansible-core \
                  /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a=libclang-rt-14-dev
BENCH_PACKAGES := valgrind=valgrind hyperfine=hyperfine

.PHONY: all run test fuzz bench linux windows sanitize fuzzer clean

all: linux

# Configures and builds a preset into its folder, with the build's own output
# in a log that is shown only when it fails, so that `make run` prints only
# what clockmatch prints.
define build_preset
	@tools/quietly $(1)/build.log cmake --preset $(2) $(CMAKE_FLAGS) $(3)
	@tools/quietly $(1)/build.log cmake --build --preset $(2)
endef

linux:
	@tools/require-packages $(LINUX_PACKAGES)
	$(call build_preset,build,default)

windows:
	@tools/require-packages $(LINUX_PACKAGES) $(WINDOWS_PACKAGES)
	$(call build_preset,build-windows,windows)

sanitize:
	@tools/require-packages $(LINUX_PACKAGES)
	$(call build_preset,build-sanitize,sanitize)

fuzzer:
	@tools/require-packages $(LINUX_PACKAGES) $(CHECK_PACKAGES)
	$(call build_preset,build-fuzz,fuzz,-DCLOCKMATCH_FUZZ_SECONDS=$(or $(FUZZER_SECONDS),30))

run: linux
	@build/bin/clockmatch $(ARGS)

# Every package first, in one go; then both systems, the sanitizers and the fuzzer.
test:
	@tools/require-packages $(LINUX_PACKAGES) $(WINDOWS_PACKAGES) $(CHECK_PACKAGES)
	@$(MAKE) --no-print-directory linux windows sanitize fuzzer FUZZER_SECONDS=30
	ctest --preset default
	ctest --preset sanitize
	ctest --preset windows
	ctest --preset fuzz

fuzz:
	@$(MAKE) --no-print-directory fuzzer FUZZER_SECONDS=$(FUZZ_SECONDS)
	ctest --preset fuzz

bench: linux
	@tools/require-packages $(BENCH_PACKAGES)
	bench/run

clean:
	rm -rf build build-windows build-sanitize build-fuzz
