#pragma once
// Replaces the content of a file whole: the new content is written to a
// temporary file in the target's directory, flushed to the disk and renamed
// over the target only once everything was written; the directory is then
// flushed too, so that a power loss leaves either the old file or the new
// one, never an empty one. Until the rename the target keeps its old
// content; a replacement that fails or is dropped removes its temporary
// file, leaving the target as it was.
//
// - A target that is a symbolic link is followed, through a chain of links,
//   to the file it names, which is replaced (or created, for a dangling
//   link) while every link is kept; the temporary file goes to the
//   directory of that file. A chain of more than 40 links, or a loop,
//   fails with ELOOP and changes nothing.
// - A new file gets the permission bits 0666 less the process's file
//   creation mask; a replaced regular file keeps its permission bits, and
//   its owner and group as far as the process may give them (a process
//   that is not privileged keeps its own user, and the group only if it
//   belongs to it).
// - A regular file that the process may not write (no write permission) is
//   refused with EACCES, as truncating it would be, even though its
//   directory would allow the rename.
// - The new file is a new inode: other hard links to the old file keep the
//   old content.
// - The temporary file needs a directory the process may write to.
// - A target that exists and is not a regular file (a device such as
//   /dev/null, a pipe) has no content to keep and cannot be renamed over:
//   it is opened and written directly.
//
// A system call that a signal interrupts is retried unless the interrupt
// check given at construction gives up; the operation then fails with EINTR.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "printer/io_adapter.hpp"
#include "support/interrupt_check.hpp"

namespace kavrel::printer {

class FileReplacement final : public ByteSink {
 public:
  explicit FileReplacement(support::InterruptCheck interrupted = {})
      : interrupted_(std::move(interrupted)) {}
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Abandons a replacement that was not committed.
  ~FileReplacement() override;

  // Starts replacing `target`: creates the temporary file (or opens a
  // target that is not a regular file). Nothing is changed on failure.
  std::expected<void, std::error_code> open(const std::filesystem::path& target);
  // Appends to the new content.
  std::expected<void, std::error_code> write_bytes(std::span<const std::uint8_t> bytes) override;
  // Flushes the new content to the disk, closes it and puts it in place of
  // the target; on failure the temporary file is removed and the target
  // untouched.
  std::expected<void, std::error_code> commit();
  // Drops the new content: closes and removes the temporary file.
  void abandon();

  // The temporary file's path while one exists (for tests).
  const std::string& temporary_path() const { return temporary_; }

 private:
  std::expected<void, std::error_code> create_temporary(const std::string& target);
  std::expected<void, std::error_code> close_file();
  std::expected<int, std::error_code> open_retrying(const std::string& path, int flags,
                                                    mode_t mode) const;

  support::InterruptCheck interrupted_;
  int fd_ = -1;
  // Empty when the target itself is written.
  std::string temporary_;
  std::string target_;
};

}  // namespace kavrel::printer
