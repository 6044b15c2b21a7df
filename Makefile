BUILD ?= build
RELEASE ?= build-release
JOBS ?= 2
PREFIX ?= /usr/local
# Warnings stop the build only where asked: CI does (WERROR=ON); a user's or packager's build shows them.
WERROR ?= OFF
XVFB = xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"
# Root needs no sudo (and may not have it).
SUDO = $(if $(filter 0,$(shell id -u)),,sudo)
MAKEFLAGS += --no-print-directory

.PHONY: deps deps-tests configure build run test test-sanitize bench release install package format clean

deps:
	@scripts/install-deps.sh

deps-tests:
	@scripts/install-deps.sh --tests

# Everything: the program, the tests and the benchmarks.
configure: deps-tests
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQT_WERROR=$(WERROR) -DZQT_TESTS=ON -DZQT_BENCH=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# Installs only what the program needs, builds only the program (and its kit), then starts it.
run: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQT_WERROR=$(WERROR) -DZQT_TESTS=OFF -DZQT_BENCH=OFF >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target ZhuQingTing_QRCode
	$(BUILD)/bin/ZhuQingTing_QRCode

# CTEST_EXCLUDE: a regular expression of test names to leave out (scripts/debian13.sh uses it).
test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 600 $(if $(CTEST_EXCLUDE),-E '$(CTEST_EXCLUDE)')

# The whole suite under AddressSanitizer with UndefinedBehaviorSanitizer, then under ThreadSanitizer.
test-sanitize: deps-tests
	@for s in address thread; do \
	  cmake -S . -B $(BUILD)-$$s -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQT_WERROR=$(WERROR) -DZQT_SANITIZE=$$s -DZQT_BENCH=OFF >/dev/null && \
	  cmake --build $(BUILD)-$$s -j$(JOBS) && \
	  (cd $(BUILD)-$$s && ctest --output-on-failure -j$(JOBS) --timeout 900) || exit 1; \
	done

bench: build
	$(XVFB) $(BUILD)/bin/bench_overlay
	$(BUILD)/bin/bench_kit
	@for size in 1920x1080 3840x2160 7680x4320; do \
	  xvfb-run -a -s "-screen 0 $${size}x24 -noreset" $(BUILD)/bin/bench_hotkey || exit 1; done
	$(XVFB) $(BUILD)/bin/bench_capture
	$(XVFB) $(BUILD)/bin/bench_client
	tests/sway-session.sh $(BUILD)/bin/bench_capture
	tests/kwin-session.sh --trusted $(BUILD) $(BUILD)/bin/bench_capture
	ZQT_GNOME_ALLOW=1 tests/gnome-session.sh $(BUILD)/bin/bench_capture
	$(BUILD)/bin/bench_download

# A packager's build: Release, the program only.
release: deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DZQT_WERROR=OFF -DZQT_TESTS=OFF -DZQT_BENCH=OFF >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS)

install: release
	$(SUDO) cmake --install $(RELEASE) --prefix $(PREFIX)

# The Debian package, stripped, in $(RELEASE)/.
package: release
	@cd $(RELEASE) && cpack

# Formats the whole tree as .clang-format says; CI checks it.
format:
	@git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(RELEASE)
