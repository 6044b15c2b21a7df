BUILD ?= build
JOBS ?= 2
XVFB = xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"

.PHONY: deps configure build run test bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/bin/ZhuQingTing_QRCode

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 600

bench: build
	$(XVFB) $(BUILD)/bin/bench_overlay
	$(BUILD)/bin/bench_kit
	$(XVFB) $(BUILD)/bin/bench_hotkey
	$(BUILD)/bin/bench_download

clean:
	rm -rf $(BUILD)
