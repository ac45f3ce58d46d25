# make demo:    install what is missing, build what the demo needs, run the example host.
# make test:    install what is missing, build everything, run every test.
# make check:   the format check and the folder-floor check (no build needed).
# make tidy:    clang-tidy's bugprone and performance checks over the library sources.
# make install: build the two libraries and the local server, install them with the headers,
#               the resources and the example under PREFIX (default ./dist).
BUILD ?= build
SANITIZE ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= $(CURDIR)/dist

# What the demo and the installed tree need: not the tests and benchmarks.
DEMO_TARGETS = venlark_sdk_base venlark_platform venlark_example_host venlark_platform_server

.PHONY: deps configure build demo test bench install clean format check tidy

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DVENLARK_WERROR=ON -DVENLARK_SANITIZE=$(SANITIZE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	bash scripts/demo.sh $(BUILD)

install: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	cmake --install $(BUILD) --prefix $(PREFIX)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	bash scripts/bench.sh $(BUILD)

check: deps
	bash scripts/check-format.sh
	python3 scripts/check_layers.py

tidy: configure
	bash scripts/check-tidy.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf build build-* dist
