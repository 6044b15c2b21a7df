BUILD ?= build
JOBS ?= 2
XVFB = xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"

.PHONY: deps configure build run test test-sanitize bench format clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQT_WERROR=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# Builds only the program (and its kit), then starts it.
run: configure
	@cmake --build $(BUILD) -j$(JOBS) --target ZhuQingTing_QRCode
	$(BUILD)/bin/ZhuQingTing_QRCode

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 600

# The whole suite under AddressSanitizer with UndefinedBehaviorSanitizer, then under ThreadSanitizer.
test-sanitize: deps
	@for s in address thread; do \
	  cmake -S . -B $(BUILD)-$$s -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQT_WERROR=ON -DZQT_SANITIZE=$$s -DZQT_BENCH=OFF >/dev/null && \
	  cmake --build $(BUILD)-$$s -j$(JOBS) && \
	  (cd $(BUILD)-$$s && ctest --output-on-failure -j$(JOBS) --timeout 900) || exit 1; \
	done

bench: build
	$(XVFB) $(BUILD)/bin/bench_overlay
	$(BUILD)/bin/bench_kit
	$(XVFB) $(BUILD)/bin/bench_hotkey
	$(XVFB) $(BUILD)/bin/bench_capture
	tests/sway-session.sh $(BUILD)/bin/bench_capture
	$(BUILD)/bin/bench_download

# Formats the whole tree as .clang-format says; CI checks it.
format:
	@git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
