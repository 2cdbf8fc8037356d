#pragma once
/// Whole-file reads and safe writes.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/limits.h"

namespace platform {

/// Reads every byte of a file. FileOpenError (naming the file and the system's reason)
/// when it cannot be opened or read, is a folder, or is no regular file (a FIFO or a
/// device, refused without waiting or reading). At most `max_bytes` are accepted;
/// a larger file raises OutOfMemoryError.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxFileBytes);

/// Writes `bytes` to a temporary file beside `path`, flushes it, and renames it over
/// `path`. On any failure the temporary is removed, an existing `path` is untouched and
/// FileWriteError names the file and the reason.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace platform
