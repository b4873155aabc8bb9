# The two commands: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The tests spend much of their time waiting (on timers, child processes, the loopback backend):
# six more of them than there are cores keep the cores busy. On two cores, four more left the cores
# idle a fifth of the suite's first minutes, while the crash tests waited out their holds: 757 s for
# the suite against 689.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 6 )))

.PHONY: deps build run test month month-bench bench screenshots demo-screens clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	@./scripts/run-demo.sh build/release/bin

# Each step prints its wall and CPU time, so that a run's log gives the build and the tests apart.
test: deps
	./scripts/check-layers.sh
	./scripts/check-format.sh
	cmake --preset test
	TIMEFORMAT='== build: %0R s wall, %0U s user, %0S s system'; time cmake --build --preset test -j $(JOBS)
	TIMEFORMAT='== tests: %0R s wall, %0U s user, %0S s system'; time ctest --preset test -j $(TEST_JOBS) || { ./scripts/test-failures.sh build/test; exit 1; }

# The month whose books must close, day by day (TUVANE_MONTH_SEED, TUVANE_MONTH_DAYS, TUVANE_MONTH_SALES).
month: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS) --target test_month_books
	ctest --preset test -R '^test_month_books(_part[234])?$$' --output-on-failure

# The same month at a larger size (bench/month_books.sh: TUVANE_MONTH_DAYS, default 30; SEEDS).
month-bench: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS) --target test_month_books
	./bench/month_books.sh

# Each benchmark prints its figures against their targets; with BENCH_STRICT=1 one that misses a
# target fails the run, once every benchmark has run.
bench: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	@failed=""; for b in build/dev/bin/bench_*; do echo "== $$b"; "$$b" || failed="$$failed $$b"; done; \
	if [ -n "$$failed" ]; then echo "== missed or failed:$$failed"; exit 1; fi

# The widget kit (light and dark) and the navigation bars with their menus, as PNG files.
SHOTS ?= build/screenshots
screenshots: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target tuvane-widget-gallery
	mkdir -p $(SHOTS)
	QT_QPA_PLATFORM=offscreen build/dev/bin/tuvane-widget-gallery --screenshot $(SHOTS)/kit_light.png
	QT_QPA_PLATFORM=offscreen build/dev/bin/tuvane-widget-gallery --dark --screenshot $(SHOTS)/kit_dark.png
	QT_QPA_PLATFORM=offscreen TUVANE_LOOPBACK_ONLY=1 build/dev/bin/tuvane-widget-gallery --shell-bars $(SHOTS)

# The demo sale as pictures in docs/demo/ (DEMO_SHOTS=folder for another): the till with the
# basket, the payment, "Sale Complete", the loopback printer's receipt and the tax invoice.
DEMO_SHOTS ?= docs/demo
demo-screens: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target tuvane-demo-screens
	QT_QPA_PLATFORM=offscreen TUVANE_LOOPBACK_ONLY=1 build/dev/bin/tuvane-demo-screens $(DEMO_SHOTS)

clean:
	rm -rf build
