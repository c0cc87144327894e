# Everything a fresh Debian 12 machine needs: `make run` and `make test`.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_GEN ?= -G "Unix Makefiles"

.PHONY: setup build build-asan test run clean

setup:
	bash scripts/setup.sh

# The product shell and the test shell, plus the web pieces they embed.
build: setup
	bash scripts/build.sh "$(BUILD)" "$(JOBS)"

build-asan: setup
	bash scripts/build.sh "$(BUILD)" "$(JOBS)" asan

test: build build-asan
	@bash scripts/test-all.sh "$(BUILD)"

run: build
	bash scripts/run.sh "$(BUILD)"

clean:
	rm -rf "$(BUILD)"

# Start-up time and memory of the shell against a bare web view, the embedded
# files, the chat cache, the conversation view, the task list, the upload relay, one screen-capture frame,
# drawing messages, the PDF writer, and the files page with its PDF preview
# (prints figures only).
.PHONY: bench
bench:
	bash bench/startup/run.sh && bash bench/web/run.sh && bash bench/chat/run.sh && bash bench/conversation/run.sh && bash bench/tasks/run.sh && bash bench/files/run.sh && bash bench/upload/run.sh && bash bench/capture/run.sh && bash bench/messages/run.sh
