#include "dialect/config/filesystem_resolver.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace kavrel::dialect::config {
namespace {

IoFailure os_failure(int error) {
  return IoFailure{std::generic_category().message(error), error};
}

// Closes the descriptor on every path out of the read.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr std::size_t READ_CHUNK = 64 * 1024;
// A size reported by fstat is trusted for preallocation only up to this much.
constexpr std::uint64_t MAX_RESERVE = std::uint64_t{1} << 26;

}  // namespace

std::expected<std::filesystem::path, IoFailure> canonicalize(const std::filesystem::path& path) {
  // The system calls would stop at a NUL and resolve a different, shorter
  // name; no file name holds one.
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(os_failure(EINVAL));
  }
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (error) {
    return std::unexpected(IoFailure{error.message(), error.value()});
  }
  return canonical;
}

std::expected<std::string, IoFailure> read_regular_file(const std::filesystem::path& path,
                                                        std::uint64_t limit) {
  // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer or a
  // device; the fstat check then refuses everything but a regular file.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    return std::unexpected(os_failure(errno));
  }
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected(os_failure(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    return std::unexpected(os_failure(EISDIR));
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(IoFailure{"not a regular file"});
  }
  std::string bytes;
  // The size is only a hint: the file may grow or shrink while it is read.
  const auto hinted = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  bytes.reserve(static_cast<std::size_t>(std::min({hinted, limit, MAX_RESERVE})));
  std::vector<char> chunk(READ_CHUNK);
  while (bytes.size() < limit) {
    const std::uint64_t left = limit - bytes.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, READ_CHUNK));
    const ssize_t got = ::read(fd.get(), chunk.data(), want);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(os_failure(errno));
    }
    if (got == 0) {
      break;
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return bytes;
}

std::expected<FilesystemResolver::Key, IoFailure> FilesystemResolver::resolve(
    const Key& parent, std::string_view import_text) const {
  std::filesystem::path directory = parent.parent_path();
  if (directory.empty()) {
    directory = ".";
  }
  std::filesystem::path tried = directory / std::filesystem::path(import_text);
  auto canonical = canonicalize(tried);
  if (!canonical) {
    canonical.error().tried = std::move(tried);
  }
  return canonical;
}

}  // namespace kavrel::dialect::config
