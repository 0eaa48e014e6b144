#include "printer/file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>

namespace kavrel::printer {

namespace {

// At most this much of the target's file name goes into the temporary
// file's name, which must stay within the system's name limit (255 bytes).
constexpr std::size_t MAX_NAME_PART = 200;
// Tries at a name that no other file has before giving up.
constexpr int MAX_NAME_TRIES = 64;

std::error_code last_error() { return {errno, std::generic_category()}; }

// A 64-bit mix of the clock, the process and a counter: different for
// every try in this process, and unlikely to repeat in another. O_EXCL
// makes a repeat harmless.
std::uint64_t fresh_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 32) ^
      (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::string hex(std::uint64_t value) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text(16, '0');
  for (std::size_t i = 16; i-- > 0; value >>= 4) {
    text[i] = DIGITS[value & 0xF];
  }
  return text;
}

// Symbolic links followed before giving up, as the kernel does (its
// MAXSYMLINKS); a longer chain fails with ELOOP.
constexpr int MAX_LINK_HOPS = 40;

// The file that writing `path` reaches: a symbolic link at the end of the
// path is followed, link after link, to the first name that is no link (a
// regular file, a device, a directory) or that does not exist yet (the file
// a dangling link names, which the replacement creates, so that the link
// keeps pointing at it). A relative link target is relative to the
// directory that holds the link. Links inside the directory part are left
// to the system, which resolves them when the path is used.
std::expected<std::string, std::error_code> resolve_link(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
    struct stat link_info{};
    if (::lstat(current.c_str(), &link_info) != 0) {
      if (errno == ENOENT) {
        return current;
      }
      return std::unexpected(last_error());
    }
    if (!S_ISLNK(link_info.st_mode)) {
      return current;
    }
    if (hop == MAX_LINK_HOPS) {
      break;
    }
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) {
      return std::unexpected(error);
    }
    const std::filesystem::path link(current);
    current = (target.is_absolute() || !link.has_parent_path() ? target
                                                               : link.parent_path() / target)
                  .string();
  }
  return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// Flushes the directory that holds `path`, so that a rename inside it
// survives a power loss. Best effort: the file is in place whatever this
// reports, and some file systems cannot flush a directory.
void sync_directory_of(const std::string& path) {
  const std::filesystem::path file(path);
  const std::filesystem::path directory =
      file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

// Whether the process may write the existing file at `path`, judged as
// opening it for writing would be (by the effective user, and privileged
// users may).
std::expected<void, std::error_code> check_writable(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    return std::unexpected(last_error());
  }
  return {};
}

}  // namespace

FileReplacement::~FileReplacement() { abandon(); }

std::expected<int, std::error_code> FileReplacement::open_retrying(const std::string& path,
                                                                   int flags, mode_t mode) const {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0) {
      return fd;
    }
    if (!support::retry_after(errno, interrupted_)) {
      return std::unexpected(last_error());
    }
  }
}

std::expected<void, std::error_code> FileReplacement::open(const std::filesystem::path& target) {
  abandon();
  if (target.empty()) {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  auto resolved = resolve_link(target.string());
  if (!resolved) {
    return std::unexpected(resolved.error());
  }
  struct stat info{};
  std::optional<struct stat> kept;
  if (::stat(resolved->c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    if (!S_ISREG(info.st_mode)) {
      // A FIFO waits here for its reader.
      auto opened = open_retrying(*resolved, O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
      if (!opened) {
        return std::unexpected(opened.error());
      }
      fd_ = *opened;
      target_ = std::move(*resolved);
      return {};
    }
    if (auto writable = check_writable(*resolved); !writable) {
      return writable;
    }
    kept = info;
  } else if (errno != ENOENT) {
    return std::unexpected(last_error());
  }
  if (auto created = create_temporary(*resolved); !created) {
    return created;
  }
  // Best effort: only a privileged process may give a file to another
  // user. The owner goes first, as changing it may clear set-id bits.
  if (kept) {
    (void)::fchown(fd_, kept->st_uid, kept->st_gid);
    (void)::fchmod(fd_, kept->st_mode & 07777);
  }
  target_ = std::move(*resolved);
  return {};
}

std::expected<void, std::error_code> FileReplacement::create_temporary(const std::string& target) {
  const std::filesystem::path path(target);
  const std::string name = path.filename().string();
  const std::filesystem::path directory =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string stem = "." + name.substr(0, MAX_NAME_PART) + ".";
  for (int attempt = 0; attempt < MAX_NAME_TRIES; ++attempt) {
    std::string candidate = (directory / (stem + hex(fresh_suffix()) + ".tmp")).string();
    auto opened = open_retrying(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (opened) {
      fd_ = *opened;
      temporary_ = std::move(candidate);
      return {};
    }
    if (opened.error() != std::errc::file_exists) {
      return std::unexpected(opened.error());
    }
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<void, std::error_code> FileReplacement::write_bytes(
    std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) {
    return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    } else if (!support::retry_after(errno, interrupted_)) {
      return std::unexpected(last_error());
    }
  }
  return {};
}

std::expected<void, std::error_code> FileReplacement::close_file() {
  const int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close is interrupted.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, std::error_code> FileReplacement::commit() {
  if (fd_ < 0) {
    return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  }
  // The content reaches the disk before the rename, or a power loss could
  // leave the target renamed to a file whose data never arrived. A delayed
  // write error (a full disk, a network file system) shows here or at
  // close; the target must not be replaced by what was lost.
  if (!temporary_.empty()) {
    while (::fsync(fd_) != 0) {
      if (!support::retry_after(errno, interrupted_)) {
        const std::error_code error = last_error();
        abandon();
        return std::unexpected(error);
      }
    }
  }
  if (auto closed = close_file(); !closed) {
    abandon();
    return closed;
  }
  if (temporary_.empty()) {
    target_.clear();
    return {};
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const std::error_code error = last_error();
    abandon();
    return std::unexpected(error);
  }
  temporary_.clear();
  sync_directory_of(target_);
  target_.clear();
  return {};
}

void FileReplacement::abandon() {
  (void)close_file();
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  target_.clear();
}

}  // namespace kavrel::printer
