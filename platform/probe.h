#pragma once
/// What decoding a picture will take, told by the picture's own codec from the header its
/// decoder reads, before anything is decoded.
///
/// Every codec offers a probe beside its decoder (ProbeBmp, ProbeIcon, ProbeJpeg,
/// ProbeMetafile), built on the same header reader as the decoder, so that a file the
/// decoder reads one way is never costed another way. A probe is given the head of the
/// file (at most kProbeHeadBytes, or the whole file when it is shorter) and the file's size.
/// A caller that budgets memory (Thumbrack's loader) charges `memory_bytes`; a file whose
/// header does not lie in the head given is `Unknown` and is charged kMaxDecodeBytes.
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/limits.h"

namespace platform {

struct DecodeProbe {
  enum class Verdict {
    Decodes,  ///< the header reads: the decode takes at most `memory_bytes`
    Refused,  ///< the decoder refuses the file before it takes any large memory
    Unknown,  ///< the header does not lie in the head given: charge kMaxDecodeBytes
  };
  Verdict verdict = Verdict::Unknown;
  int width = 0;  ///< the picture's size as its header gives it (0 unless Decodes)
  int height = 0;
  TPixelFormat format = TPixelFormat::pf24bit;  ///< the pixel format the decode gives
  /// The most memory the decode holds at once, in bytes: the file's bytes that the
  /// decoder keeps (a BMP reads only its pixel data; JPEG, icon and metafile files are
  /// read whole), the decoded picture, and the decoder's working memory.
  std::uint64_t memory_bytes = 0;
};

}  // namespace platform
