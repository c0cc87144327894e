// Runs a program to its end and says what it cost: wall time, CPU time, and its
// memory as it exits (stopped by ptrace at its exit, when everything it made is
// still mapped), as one JSON line on standard output. For short-lived launches
// that no sampling from outside could catch.
// usage: vorpin_bench_exit_probe PROGRAM [ARGS...]
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The kB fields of /proc/PID/smaps_rollup.
std::map<std::string, long> rollup(pid_t pid) {
  std::map<std::string, long> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    long kb = 0;
    if (words >> key >> kb && !key.empty() && key.back() == ':') out[key.substr(0, key.size() - 1)] = kb;
  }
  return out;
}

double ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const double start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  std::map<std::string, long> at_exit;
  int status = 0;
  rusage usage{};
  bool options_set = false;
  for (;;) {
    if (wait4(pid, &status, 0, &usage) != pid) {
      std::perror("wait4");
      return 2;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int forward = 0;
    if (!options_set && WSTOPSIG(status) == SIGTRAP) {
      // The stop after exec: from here on, stop once more when it exits.
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
      options_set = true;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      at_exit = rollup(pid);
    } else {
      forward = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(forward)));
  }
  const double wall = now_ms() - start;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto field = [&](const char* k) { return at_exit.count(k) ? at_exit[k] : 0L; };
  std::printf(
      "{\"status\":%d,\"wall_ms\":%.2f,\"user_ms\":%.2f,\"sys_ms\":%.2f,\"max_rss_kib\":%ld,"
      "\"rss_kib\":%ld,\"pss_kib\":%ld,\"uss_kib\":%ld,\"anon_kib\":%ld}\n",
      code, wall, ms(usage.ru_utime), ms(usage.ru_stime), usage.ru_maxrss, field("Rss"), field("Pss"),
      field("Private_Clean") + field("Private_Dirty"), field("Anonymous"));
  return 0;
}
