// What replacing a file does to what surrounds it: other hard links, the
// owner, targets the process may not write, and system calls that a signal
// interrupts.

#include "printer/file_replacement.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "printer/document_print_support.hpp"
#include "support/temp_directory.hpp"

namespace kavrel::testing {
namespace {

namespace fs = std::filesystem;

const std::string OLD_CONTENT = "old content\n";
constexpr std::string_view NEW_CONTENT = "new content\n";

std::expected<void, std::error_code> replace(const fs::path& path,
                                             support::InterruptCheck interrupted = {}) {
  printer::FileReplacement replacement(std::move(interrupted));
  return replacement.open(path)
      .and_then([&] {
        return replacement.write_bytes(std::span(
            reinterpret_cast<const std::uint8_t*>(NEW_CONTENT.data()), NEW_CONTENT.size()));
      })
      .and_then([&] { return replacement.commit(); });
}

TEST(FileReplacementTest, OtherHardLinksKeepTheOldContent) {
  TempDirectory directory;
  const fs::path target = directory.write("out.mlir", OLD_CONTENT);
  const fs::path other = directory.path() / "other.mlir";
  fs::create_hard_link(target, other);
  ASSERT_TRUE(replace(target));
  EXPECT_EQ(read_file(target), NEW_CONTENT);
  EXPECT_EQ(read_file(other), OLD_CONTENT);
  EXPECT_EQ(fs::hard_link_count(target), 1u);
  EXPECT_EQ(fs::hard_link_count(other), 1u);
}

TEST(FileReplacementTest, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only a privileged process may give a file to another user";
  }
  TempDirectory directory;
  const fs::path target = directory.write("out.mlir", OLD_CONTENT);
  ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(replace(target));
  struct stat info{};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 5678u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(target), NEW_CONTENT);
}

// A writer given a symbolic link writes the file at the end of the chain
// of links, creating it when the last link dangles; every link stays a
// link. A loop of links fails with ELOOP and leaves everything as it was.
TEST(FileReplacementTest, SymbolicLinksAreFollowedToTheFileTheyName) {
  struct Link {
    const char* name;
    const char* target;
  };
  const struct {
    const char* name;
    std::vector<Link> links;
    // The file written (relative to the test directory), or empty when the
    // replacement must fail.
    const char* written;
    int error = 0;
  } cases[] = {
      {.name = "dangling relative link",
       .links = {{"out.mlir", "new.mlir"}},
       .written = "new.mlir"},
      {.name = "dangling link into a subdirectory",
       .links = {{"out.mlir", "sub/new.mlir"}},
       .written = "sub/new.mlir"},
      {.name = "chain whose relative targets are relative to each link",
       .links = {{"out.mlir", "sub/middle"}, {"sub/middle", "../other/new.mlir"}},
       .written = "other/new.mlir"},
      {.name = "chain to an existing file",
       .links = {{"out.mlir", "middle"}, {"middle", "existing.mlir"}},
       .written = "existing.mlir"},
      {.name = "loop of two links",
       .links = {{"out.mlir", "middle"}, {"middle", "out.mlir"}},
       .written = "",
       .error = ELOOP},
      {.name = "link to itself", .links = {{"out.mlir", "out.mlir"}}, .written = "", .error = ELOOP},
      {.name = "dangling link into a missing directory",
       .links = {{"out.mlir", "missing/new.mlir"}},
       .written = "",
       .error = ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    fs::create_directories(directory.path() / "sub");
    fs::create_directories(directory.path() / "other");
    directory.write("existing.mlir", OLD_CONTENT);
    for (const Link& link : c.links) {
      fs::create_symlink(link.target, directory.path() / link.name);
    }
    const auto replaced = replace(directory.path() / "out.mlir");
    if (c.error != 0) {
      ASSERT_FALSE(replaced);
      EXPECT_EQ(replaced.error().value(), c.error);
    } else {
      ASSERT_TRUE(replaced) << replaced.error().message();
      EXPECT_EQ(read_file(directory.path() / c.written), NEW_CONTENT);
    }
    for (const Link& link : c.links) {
      EXPECT_TRUE(fs::is_symlink(directory.path() / link.name)) << link.name;
      EXPECT_EQ(fs::read_symlink(directory.path() / link.name), link.target) << link.name;
    }
    if (std::string_view(c.written) != "existing.mlir") {
      EXPECT_EQ(read_file(directory.path() / "existing.mlir"), OLD_CONTENT);
    }
    // No temporary file is left anywhere.
    for (const auto& entry : fs::recursive_directory_iterator(directory.path())) {
      EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
    }
  }
}

// A chain of links longer than the system follows is refused as the
// system refuses it.
TEST(FileReplacementTest, AChainOfLinksLongerThanTheSystemFollowsIsRefused) {
  TempDirectory directory;
  const auto link_name = [](int i) { return "link" + std::to_string(i); };
  for (const int length : {40, 41}) {
    SCOPED_TRACE(length);
    const fs::path end = directory.path() / ("end" + std::to_string(length));
    fs::create_symlink(end.filename(), directory.path() / (link_name(length) + "_0"));
    for (int i = 1; i < length; ++i) {
      fs::create_symlink(link_name(length) + "_" + std::to_string(i - 1),
                         directory.path() / (link_name(length) + "_" + std::to_string(i)));
    }
    const fs::path first = directory.path() / (link_name(length) + "_" + std::to_string(length - 1));
    // The system's own verdict on the same chain, by opening it for writing.
    const int fd = ::open(first.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int system_error = fd >= 0 ? 0 : errno;
    EXPECT_EQ(system_error, length > 40 ? ELOOP : 0);
    if (fd >= 0) {
      ::close(fd);
      fs::remove(end);
    }
    const auto replaced = replace(first);
    EXPECT_EQ(replaced ? 0 : replaced.error().value(), system_error);
    EXPECT_EQ(fs::exists(end), system_error == 0);
  }
}

// The error of replacing `path`, as an unprivileged user when this process
// is privileged (a privileged one may write any file): 0 for success.
int replacement_error_as_unprivileged(const fs::path& path) {
  if (::geteuid() != 0) {
    const auto replaced = replace(path);
    return replaced ? 0 : replaced.error().value();
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(255);
    }
    const auto replaced = replace(path);
    ::_exit(replaced ? 0 : replaced.error().value());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST(FileReplacementTest, AFileThatMayNotBeWrittenIsRefused) {
  TempDirectory directory;
  // The directory lets anyone make the temporary file and rename it.
  fs::permissions(directory.path(), fs::perms::all);
  const fs::path read_only = directory.write("read-only.mlir", OLD_CONTENT);
  fs::permissions(read_only,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path writable = directory.write("writable.mlir", OLD_CONTENT);
  fs::permissions(writable, fs::perms::all);

  EXPECT_EQ(replacement_error_as_unprivileged(read_only), EACCES);
  EXPECT_EQ(read_file(read_only), OLD_CONTENT);
  EXPECT_EQ(replacement_error_as_unprivileged(writable), 0);
  EXPECT_EQ(read_file(writable), NEW_CONTENT);
  EXPECT_EQ(directory.listing(), (std::vector<std::string>{"read-only.mlir", "writable.mlir"}));
}

void ignore_signal(int) {}

struct InterruptCase {
  const char* name;
  // The check gives up on its call of this number.
  int gives_up_at;
};

// A writer that opens a FIFO nobody reads waits in open(); the signals sent
// meanwhile make the open ask the check, which decides when to stop.
TEST(FileReplacementConcurrencyTest, ASignalWhileOpeningAFifoAsksTheCheck) {
  struct sigaction action{};
  action.sa_handler = ignore_signal;
  // No SA_RESTART: the open returns EINTR.
  struct sigaction previous{};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  const InterruptCase cases[] = {
      {.name = "gives up at once", .gives_up_at = 1},
      {.name = "retries twice", .gives_up_at = 3},
  };
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    const fs::path fifo = directory.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> finished{false};
    std::atomic<bool> released{false};
    const pthread_t waiting = ::pthread_self();
    std::thread sender([&] {
      const auto start = std::chrono::steady_clock::now();
      while (!finished.load()) {
        ::pthread_kill(waiting, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
          // No signal stops the open: a reader ends the wait, and the test fails.
          released.store(true);
          const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
          while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          ::close(reader);
          return;
        }
      }
    });
    int calls = 0;
    const auto replaced = replace(fifo, [&] { return ++calls >= c.gives_up_at; });
    finished.store(true);
    sender.join();
    EXPECT_FALSE(released.load());
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().value(), EINTR);
    EXPECT_EQ(calls, c.gives_up_at);
  }
  ASSERT_EQ(::sigaction(SIGUSR1, &previous, nullptr), 0);
}

}  // namespace
}  // namespace kavrel::testing
