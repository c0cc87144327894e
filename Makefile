# Everything a fresh Debian 12 machine needs: `make run` and `make test`.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_GEN ?= -G "Unix Makefiles"

.PHONY: setup web build build-asan test run clean

setup:
	bash scripts/setup.sh

# The web pieces both builds embed or start (harness, web client, stand-in), once.
web: setup
	bash scripts/build.sh "$(BUILD)" "$(JOBS)" web

# The product shell and the test shell.
build: web
	bash scripts/build.sh "$(BUILD)" "$(JOBS)" desktop

build-asan: web
	bash scripts/build.sh "$(BUILD)" "$(JOBS)" asan

test: build build-asan
	@bash scripts/test-all.sh "$(BUILD)"

# Only what it starts: the web client, the stand-in and the shell (no tests, no
# sanitizer build); each step is skipped when its inputs did not change.
run: setup
	bash scripts/build.sh "$(BUILD)" "$(JOBS)" run
	bash scripts/run.sh "$(BUILD)"

clean:
	rm -rf "$(BUILD)"

# Start-up time and memory of the shell beside a bare web view and Chromium on the
# signed-in client, the embedded files, the chat cache, the conversation view, the task list, the Gantt chart, the upload
# relay, one screen-capture frame, drawing messages, the PDF writer, the files page
# with its PDF preview, the board canvas and
# calls, in Chromium and inside the shell (prints figures only). The long idle
# figures (memory after 10 idle minutes, CPU of a hidden main window over 5
# minutes) are `make bench-idle`.
.PHONY: bench bench-idle
bench:
	bash bench/startup/run.sh && bash bench/memory/run.sh && bash bench/web/run.sh && bash bench/chat/run.sh && bash bench/conversation/run.sh && bash bench/tasks/run.sh && bash bench/taskImport/run.sh && bash bench/taskReports/run.sh && bash bench/staffTables/run.sh && bash bench/gantt/run.sh && bash bench/chats/run.sh && bash bench/files/run.sh && bash bench/upload/run.sh && bash bench/capture/run.sh && bash bench/messages/run.sh && bash bench/board/run.sh && bash scripts/netns.sh bash bench/call/run.sh && bash bench/callRoom/run.sh && bash bench/callShell/run.sh
