#pragma once
// Measurements taken in a new process each: a benchmark program runs
// itself again with other arguments and reads what the child prints. A
// child starts with the allocator's default policy (the parent's
// GLIBC_TUNABLES are dropped), so that the memory its work takes is fresh
// from the system, as in a program that has just started; the first touch
// of each fresh page costs a page fault, which on some virtual machines
// costs more than the work done in the page.

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kavrel::bench::fresh_process {

// Faults in every page of every file the process maps: its code, the
// libraries' code and their constant data. A child calls it before its
// timed work, so that the time is that work's own and not that of reading
// code it runs for the first time, which every program pays once.
inline void fault_in_mapped_files() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range;
    std::string permissions;
    std::string offset;
    std::string device;
    std::string inode;
    std::string path;
    fields >> range >> permissions >> offset >> device >> inode >> path;
    const std::size_t dash = range.find('-');
    if (path.empty() || path.front() != '/' || permissions.front() != 'r' ||
        dash == std::string::npos) {
      continue;
    }
    const std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // Fails harmlessly on kernels without it and past a file's end.
    static_cast<void>(madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ));
  }
}

// The environment of this process without GLIBC_TUNABLES.
inline std::vector<char*> default_allocator_environment() {
  std::vector<char*> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("GLIBC_TUNABLES=")) {
      kept.push_back(*entry);
    }
  }
  kept.push_back(nullptr);
  return kept;
}

// What this program prints on its standard output when run again with
// `arguments` in a new process, or nothing when it cannot be run or fails.
inline std::optional<std::string> run_self(const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  std::string program = "/proc/self/exe";
  std::vector<char*> argv{program.data()};
  std::vector<std::string> owned = arguments;
  for (std::string& argument : owned) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  std::vector<char*> environment = default_allocator_environment();
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string printed;
  char buffer[4096];
  for (ssize_t got = 0; spawned == 0 && (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return printed;
}

}  // namespace kavrel::bench::fresh_process
