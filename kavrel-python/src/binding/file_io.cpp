#include "binding/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "binding/gil.hpp"

namespace kavrel::python {
namespace {

constexpr std::size_t READ_CHUNK = std::size_t{1} << 20;
// A read that never blocks (a device such as /dev/zero) is not interrupted
// by a signal: the handlers are also run after this many bytes.
constexpr std::uint64_t SIGNAL_CHECK_BYTES = std::uint64_t{64} << 20;

// Closes the descriptor when the scope ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error that a deferred close would swallow.
  int close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// After a failed system call: nothing when the call is to be tried again
// (EINTR, and the signal handlers raised nothing), else the error to report.
std::optional<PendingError> failure_unless_retried(int error_number) {
  if (error_number != EINTR) {
    return os_error(error_number);
  }
  if (run_signal_handlers()) {
    return std::nullopt;
  }
  return raised_error();
}

// Opens `path`, retrying an open that a signal interrupted (a FIFO waits in
// open for its other end).
Pending<int> open_path(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0) {
      return fd;
    }
    if (auto failure = failure_unless_retried(errno)) {
      return std::unexpected(std::move(*failure));
    }
  }
}

}  // namespace

Pending<std::vector<std::uint8_t>> read_file_prefix(const std::string& path, std::uint64_t limit) {
  auto opened = open_path(path, O_RDONLY | O_CLOEXEC);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  Descriptor fd(*opened);
  std::vector<std::uint8_t> bytes;
  struct stat info{};
  const bool regular = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
  if (regular && info.st_size > 0) {
    // One allocation for a regular file: its size plus the byte that
    // proves the end, never more than the limit allows.
    bytes.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size) + 1, limit)));
  }
  std::uint64_t next_check = SIGNAL_CHECK_BYTES;
  while (bytes.size() < limit) {
    std::size_t room = bytes.capacity() - bytes.size();
    std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(limit - bytes.size(), room > 0 ? room : READ_CHUNK));
    std::size_t old_size = bytes.size();
    bytes.resize(old_size + want);
    ssize_t got = ::read(fd.get(), bytes.data() + old_size, want);
    const int error_number = errno;
    bytes.resize(old_size + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) {
      break;
    }
    // Besides EINTR, a short read from a pipe or device and every
    // SIGNAL_CHECK_BYTES bytes give the handlers their turn: such reads may
    // end early for a signal without failing, or never block at all.
    const bool check = got < 0 || (!regular && static_cast<std::size_t>(got) < want) ||
                       bytes.size() >= next_check;
    if (!check) {
      continue;
    }
    next_check = bytes.size() + SIGNAL_CHECK_BYTES;
    if (auto failure = failure_unless_retried(got < 0 ? error_number : EINTR)) {
      return std::unexpected(std::move(*failure));
    }
  }
  return bytes;
}

Pending<void> write_whole_file(const std::string& path, std::string_view bytes) {
  auto opened = open_path(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  Descriptor fd(*opened);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t done = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (done >= 0) {
      written += static_cast<std::size_t>(done);
      continue;
    }
    if (auto failure = failure_unless_retried(errno)) {
      return std::unexpected(std::move(*failure));
    }
  }
  if (fd.close() != 0) {
    return std::unexpected(os_error(errno));
  }
  return {};
}

}  // namespace kavrel::python
