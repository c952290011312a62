# Wraps CMake. `make demo` runs the panel against the module simulator; `make test` runs
# every test; `make bench` writes the performance report; `make install` installs under
# PREFIX (and DESTDIR); `make package` builds the Debian package into the build folder. All
# install what is missing first (scripts/bootstrap). `make windows` cross-builds the Windows
# program into WINBUILD; `make windows-package` adds its installer and portable zip there;
# `make test-windows` runs its tests there under Wine.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
WINBUILD ?= build-win
WIN_CMAKE_ARGS ?=

.PHONY: all bootstrap build demo test bench fuzz format format-check clean install package windows windows-package test-windows

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

windows: bootstrap
	@cmake -S . -B $(WINBUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake -DCMAKE_BUILD_TYPE=Release $(WIN_CMAKE_ARGS) >/dev/null
	@cmake --build $(WINBUILD) -j$(JOBS)

# The installer (NSIS) and the portable zip, next to the program.
windows-package: windows
	@cmake --build $(WINBUILD) -j$(JOBS) --target windows_package

# The Windows end-to-end sessions talk to the Linux build's simulator, and one installs the
# package: both builds and the package first.
test-windows: build windows-package
	@cd $(WINBUILD) && ctest --output-on-failure -j$(JOBS) $(if $(TEST_FILTER),-R '$(TEST_FILTER)')

demo: build
	@scripts/demo $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) $(if $(TEST_FILTER),-R '$(TEST_FILTER)') $(if $(TEST_LABEL),-L '$(TEST_LABEL)')

bench: build
	@cmake --build $(BUILD) -j$(JOBS) --target panel_bench
	@bench/run $(BUILD)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	@cd $(BUILD) && cpack -G DEB

fuzz: bootstrap
	@scripts/fuzz

format: bootstrap
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails, naming the places, when a source differs from the house style.
format-check: bootstrap
	@clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(WINBUILD)
