# The two commands: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps build run test bench clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	@./scripts/run-demo.sh build/release/bin

test: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

bench: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	@for b in build/dev/bin/bench_*; do echo "== $$b"; "$$b"; done

clean:
	rm -rf build
