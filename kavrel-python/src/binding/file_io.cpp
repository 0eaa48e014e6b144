#include "binding/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kavrel::python {
namespace {

constexpr std::size_t READ_CHUNK = std::size_t{1} << 20;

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

}  // namespace

std::expected<std::vector<std::uint8_t>, int> read_file_prefix(const std::string& path,
                                                               std::uint64_t limit) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(errno);
  }
  std::vector<std::uint8_t> bytes;
  struct stat info{};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // One allocation for a regular file: its size plus the byte that
    // proves the end, never more than the limit allows.
    bytes.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size) + 1, limit)));
  }
  while (bytes.size() < limit) {
    std::size_t room = bytes.capacity() - bytes.size();
    std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(limit - bytes.size(), room > 0 ? room : READ_CHUNK));
    std::size_t old_size = bytes.size();
    bytes.resize(old_size + want);
    ssize_t got = ::read(fd.get(), bytes.data() + old_size, want);
    if (got < 0) {
      if (errno == EINTR) {
        bytes.resize(old_size);
        continue;
      }
      return std::unexpected(errno);
    }
    bytes.resize(old_size + static_cast<std::size_t>(got));
    if (got == 0) {
      break;
    }
  }
  return bytes;
}

std::expected<void, int> write_whole_file(const std::string& path, std::string_view bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    return std::unexpected(errno);
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t done = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (done < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(errno);
    }
    written += static_cast<std::size_t>(done);
  }
  if (fd.close() != 0) {
    return std::unexpected(errno);
  }
  return {};
}

}  // namespace kavrel::python
