#pragma once
// Whole-file reading and writing for the parse functions and File, without
// the interpreter lock. Failures carry the operating system's error number.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::python {

// Reads at most `limit` bytes of the file at `path`; the file is closed on
// every path. Error: errno of the failing open or read.
std::expected<std::vector<std::uint8_t>, int> read_file_prefix(const std::string& path,
                                                               std::uint64_t limit);

// Creates or truncates `path` (mode 0666 before the umask) and writes
// `bytes`. Error: errno of the failing step; a partial file stays.
std::expected<void, int> write_whole_file(const std::string& path, std::string_view bytes);

}  // namespace kavrel::python
