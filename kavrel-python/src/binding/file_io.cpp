#include "binding/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "binding/gil.hpp"
#include "printer/file_replacement.hpp"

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
Pending<int> open_path(const std::string& path, int flags) {
  for (;;) {
    int fd = ::open(path.c_str(), flags);
    if (fd >= 0) {
      return fd;
    }
    if (auto failure = failure_unless_retried(errno)) {
      return std::unexpected(std::move(*failure));
    }
  }
}

}  // namespace

Pending<FilePrefix> read_file_prefix(const std::string& path, std::uint64_t limit,
                                     std::uint64_t keep) {
  auto opened = open_path(path, O_RDONLY | O_CLOEXEC);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  Descriptor fd(*opened);
  FilePrefix prefix;
  std::vector<std::uint8_t>& bytes = prefix.bytes;
  struct stat info{};
  const bool regular = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
  const auto file_size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (regular && file_size > keep) {
    // Its size is all that is asked of a file too large to keep.
    prefix.size = std::min(file_size, limit);
    return prefix;
  }
  if (regular && file_size > 0) {
    // One allocation for a regular file: its size plus the byte that
    // proves the end, never more than the limit allows.
    bytes.reserve(static_cast<std::size_t>(std::min(file_size + 1, limit)));
  }
  // Bytes past `keep` are counted in here and dropped.
  std::vector<std::uint8_t> counted;
  std::uint64_t next_check = SIGNAL_CHECK_BYTES;
  while (prefix.size < limit) {
    const bool keeping = prefix.size <= keep;
    std::vector<std::uint8_t>& target = keeping ? bytes : counted;
    std::size_t room = keeping ? bytes.capacity() - bytes.size() : 0;
    std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(limit - prefix.size, room > 0 ? room : READ_CHUNK));
    std::size_t old_size = keeping ? bytes.size() : 0;
    target.resize(old_size + want);
    ssize_t got = ::read(fd.get(), target.data() + old_size, want);
    const int error_number = errno;
    target.resize(old_size + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) {
      break;
    }
    prefix.size += static_cast<std::uint64_t>(std::max<ssize_t>(got, 0));
    if (keeping && prefix.size > keep) {
      bytes = {};
    }
    // Besides EINTR, a short read from a pipe or device and every
    // SIGNAL_CHECK_BYTES bytes give the handlers their turn: such reads may
    // end early for a signal without failing, or never block at all.
    const bool check =
        got < 0 || (!regular && static_cast<std::size_t>(got) < want) || prefix.size >= next_check;
    if (!check) {
      continue;
    }
    next_check = prefix.size + SIGNAL_CHECK_BYTES;
    if (auto failure = failure_unless_retried(got < 0 ? error_number : EINTR)) {
      return std::unexpected(std::move(*failure));
    }
  }
  return prefix;
}

Pending<void> write_whole_file(const std::string& path, std::string_view bytes) {
  SignalCheck signals;
  printer::FileReplacement file(signals.check());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  auto written = file.open(path)
                     .and_then([&] { return file.write_bytes({data, bytes.size()}); })
                     .and_then([&] { return file.commit(); });
  if (!written) {
    return std::unexpected(signals.failure_or(os_error(written.error().value())));
  }
  return {};
}

support::InterruptCheck SignalCheck::check() {
  return [this] {
    raised_ = !run_signal_handlers();
    return raised_;
  };
}

PendingError SignalCheck::failure_or(PendingError otherwise) const {
  return raised_ ? raised_error() : std::move(otherwise);
}

}  // namespace kavrel::python
