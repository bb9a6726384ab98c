# The two commands of the quick start, and what they build on.
#   make run [ARGS=/s]   build the program and the simulated runtime alone, then run
#                        clockmatch (default /d) on it
#   make test            build everything and run every test
#   make check           the Linux build, its unit tests, the end-to-end table, the
#                        other runtime's and the pages' facts: the quick check while working
#   make fuzz            run both fuzzers for longer (FUZZ_SECONDS each, default 600)
#   make bench           measure what clockmatch costs against date and true
#   make kills           kill 1,000 runs of /s at random moments, 10 at once on one
#                        state, on Linux and under Wine: the state is never torn
#   make overlaps        start 4 and then 8 hourly runs at once with one log, 20
#                        rounds each, under Wine: one runs at a time, the others say so
#   make ticks           20 runs each of /d /m and /s /m behind readings that tick or
#                        jitter, on Linux and under Wine (x64, x86 both ways): how
#                        often an interval leaves the offset out, and each set ends which way
#   make release         the Windows ZIPs and installers (x64 and x86) and SHA256SUMS in
#                        build-windows/release, signed with PKCS12=FILE
#                        PASSWORD_FILE=FILE [TIMESTAMP_URL=URL]

ARGS ?= /d
FUZZ_SECONDS ?= 600
# Warnings are errors where CI builds.
CMAKE_FLAGS := $(if $(CI),-DCLOCKMATCH_WERROR=ON)

RUN_PACKAGES := cmake=cmake ninja=ninja-build g++=g++
LINUX_PACKAGES := $(RUN_PACKAGES) python3=python3 \
                  /usr/include/gtest/gtest.h=libgtest-dev /usr/share/zoneinfo/Europe/Berlin=tzdata \
                  faketime=faketime
# The x86 build's programs run under Wine's 32-bit loader, with libfaketime
# of their own kind: packages of Debian's i386 architecture.
WINDOWS_PACKAGES := x86_64-w64-mingw32-g++=g++-mingw-w64-x86-64 \
                    x86_64-w64-mingw32-dlltool=binutils-mingw-w64-x86-64 \
                    i686-w64-mingw32-g++=g++-mingw-w64-i686 \
                    i686-w64-mingw32-dlltool=binutils-mingw-w64-i686 \
                    wine=wine /usr/lib/wine/wine64=wine64 /usr/lib/wine/wine=wine32:i386 \
                    /usr/lib/i386-linux-gnu/faketime/libfaketime.so.1=libfaketime:i386 \
                    clang++=clang osslsigncode=osslsigncode openssl=openssl wixl=wixl msiinfo=msitools
CHECK_PACKAGES := valgrind=valgrind clang++=clang ansible-playbook=ansible-core \
                  run-clang-tidy=clang-tidy cppcheck=cppcheck
BENCH_PACKAGES := valgrind=valgrind hyperfine=hyperfine

.PHONY: all run check test fuzz bench kills overlaps ticks release program linux windows windows-x86 sanitize fuzzer clean

all: linux

# Configures and builds a preset into its folder, saying in one line what it
# builds; the build's own output goes to a log of this build alone, shown only
# when it fails, so that `make run` prints little beside what clockmatch prints.
define build_preset
	@echo "clockmatch: building $(2) in $(1) (its output: $(1)/build.log)" >&2
	@tools/quietly --fresh $(1)/build.log cmake --preset $(2) $(CMAKE_FLAGS) $(3)
	@tools/quietly $(1)/build.log cmake --build --preset $(2) $(if $(4),--target $(4))
endef

# The fuzzers' runtime of whatever clang is installed, and its package.
FUZZER_RUNTIME = $$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)=libclang-rt-$$(clang++ -dumpversion | cut -d. -f1)-dev

# The program and the simulated runtime alone. A new build folder is made
# without the tests, and so without their packages; one made with them keeps them.
program:
	@tools/require-packages $(RUN_PACKAGES)
	$(call build_preset,build,default,$(if $(wildcard build/CMakeCache.txt),,-DCLOCKMATCH_TESTS=OFF),clockmatch nnotes nnotes_without_set)

linux:
	@tools/require-packages $(LINUX_PACKAGES)
	$(call build_preset,build,default,-DCLOCKMATCH_TESTS=ON)

windows:
	@tools/require-packages $(LINUX_PACKAGES) $(WINDOWS_PACKAGES)
	$(call build_preset,build-windows,windows)

windows-x86:
	@tools/require-packages $(LINUX_PACKAGES) $(WINDOWS_PACKAGES)
	$(call build_preset,build-windows-x86,windows-x86)

sanitize:
	@tools/require-packages $(LINUX_PACKAGES)
	$(call build_preset,build-sanitize,sanitize)

fuzzer:
	@tools/require-packages $(LINUX_PACKAGES) $(CHECK_PACKAGES)
	@tools/require-packages "$(FUZZER_RUNTIME)"
	$(call build_preset,build-fuzz,fuzz,-DCLOCKMATCH_FUZZ_SECONDS=$(FUZZ_SECONDS))

run: program
	@build/bin/clockmatch $(ARGS)

check: linux
	ctest --preset default --label-regex check

# Every package first, in one go; what the checkout holds, to tell what a
# test wrote there; then both systems, the sanitizers and the fuzzers, side
# by side; then every suite (tools/test-suites says which run together),
# each to its end, whatever became of the others.
test:
	@tools/require-packages $(LINUX_PACKAGES) $(WINDOWS_PACKAGES) $(CHECK_PACKAGES)
	@mkdir -p build && { git status --porcelain=v1 --untracked-files=all 2>/dev/null || echo "no git"; } >build/tree-before.txt
	@$(MAKE) --no-print-directory -j5 linux windows windows-x86 sanitize fuzzer FUZZ_SECONDS=30
	@tools/test-suites

fuzz:
	@$(MAKE) --no-print-directory fuzzer
	ctest --preset fuzz

bench: linux
	@tools/require-packages $(BENCH_PACKAGES)
	bench/run

# Repeated runs, whose figures take minutes: not in make test.
kills: linux windows
	tests/e2e/kill_check --platform linux --build build
	tests/e2e/wine-prefix start "$(CURDIR)/build-windows/wine"
	tests/e2e/kill_check --platform wine --build build-windows; status=$$?; \
	    tests/e2e/wine-prefix stop "$(CURDIR)/build-windows/wine"; exit $$status

overlaps: windows
	tests/e2e/wine-prefix start "$(CURDIR)/build-windows/wine"
	tests/scheduled-task/scheduled_task_check build-windows --overlaps 20; status=$$?; \
	    tests/e2e/wine-prefix stop "$(CURDIR)/build-windows/wine"; exit $$status

ticks: linux windows windows-x86
	tests/other-runtime/other_runtime_check --platform linux --build build --rates 20
	tests/e2e/wine-prefix start "$(CURDIR)/build-windows/wine"
	status=0; \
	for run in "build-windows" "build-windows-x86 --variant stdcall" "build-windows-x86"; do \
	    echo "wine $$run:"; tests/other-runtime/other_runtime_check --platform wine --build $$run --rates 20 || status=1; \
	done; tests/e2e/wine-prefix stop "$(CURDIR)/build-windows/wine"; exit $$status

# The release, the same bytes from any clone (tools/release says how); signed
# when a PKCS#12 file and the file with its password are named.
release: windows windows-x86
	tools/release --out build-windows/release build-windows build-windows-x86 $(if $(PKCS12),--pkcs12 "$(PKCS12)" \
	    --password-file "$(PASSWORD_FILE)") $(if $(TIMESTAMP_URL),--timestamp-url "$(TIMESTAMP_URL)")

clean:
	rm -rf build build-windows build-windows-x86 build-sanitize build-fuzz
