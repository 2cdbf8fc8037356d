#pragma once
/// PNG streams as QtGui's reader is given them: only the chunks that decide the pixels.
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

/// The eight bytes every PNG stream begins with.
inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

/// The chunks of the PNG stream `png` (signature first, at least 8 bytes) that decide its
/// pixels: the critical ones (upper-case first letter: IHDR, PLTE, IDAT, IEND and any the
/// reader must refuse) and the transparency (tRNS). The other ancillary chunks (texts,
/// compressed texts, colour space and gamma notes, times, histograms) do not change the
/// pixels QtGui's reader gives, yet it inflates and keeps every text chunk, so they are
/// left out before it sees the stream. A chunk that runs past the end, and whatever
/// follows IEND, is handed on as it is.
std::vector<std::uint8_t> PngPixelChunks(std::span<const std::uint8_t> png);

}  // namespace platform
