#pragma once
/// Every limit that the picture layer puts on what it reads, in one place.
///
/// A file from outside may claim anything in its header. Each reader checks what the
/// header claims against these limits before it takes memory or starts long work, and
/// refuses the file with the error named beside the limit. The limits sit far above what
/// real pictures need (a 16384 × 16384 photo, progressive or not, stays inside all of them)
/// and low enough that no file, however small, can make a program take more than about a
/// gigabyte or keep it busy for more than a few seconds.
///
/// The README's notes on input limits list the same values for users.
#include <cstddef>
#include <cstdint>

namespace platform {

/// The most pixels a picture may have: 2^28 (16384 × 16384), checked in 64 bits from the
/// header before any pixel memory is taken. TBitmap raises OutOfMemoryError beyond it;
/// the BMP reader refuses such a header as invalid, the JPEG decoder with
/// OutOfMemoryError. The BMP reader (platform/dib.h) counts the rows as memory holds them,
/// padded to 4 bytes: a picture whose bitmap takes more memory than 2^28 pixels of its
/// format is refused too, so a picture one pixel wide and 2^28 rows high (1 GiB at 8 bits,
/// 32 times the pixels' own memory at 1 bit) is refused from its header, while every
/// picture of up to 16384 pixels a side stays inside. A metafile is not held to it: its
/// header gives the size of a drawing, not of pixels, and what is drawn of it is held to
/// kMaxMetafileSurfacePixels below.
inline constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

/// The most bytes a file read whole may hold (JPEG, icon and metafile files); beyond it
/// OutOfMemoryError, before anything is read.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t(4) << 30;

/// libjpeg's working memory for one decode, beyond the output picture: the whole-picture
/// coefficient buffers of progressive and multi-scan files (64 coefficients of 2 bytes a
/// block, padded to whole sampling units), the rows of the inverse DCT, upsampling and
/// dithering, and its tables, reckoned from the header as libjpeg allocates them
/// (ProbeJpeg's working_bytes). Beyond it the decoder gives up before taking any of it,
/// with JpegError "Backing store not supported" (libjpeg's own cap stays set to it behind).
/// 1 GiB holds a 16384 x 16384 progressive 4:2:0 picture (768 MiB of coefficients) and a
/// CMYK one whose first channel is sampled 2 x 2 (896 MiB).
inline constexpr long kJpegMaxWorkingMemory = 1L << 30;

/// The most scans a progressive JPEG may have (real encoders write about ten, a few
/// dozen at most); beyond it JpegError kJpegErrorTooManyScans.
inline constexpr int kJpegMaxScans = 1000;

/// The most decoding work one JPEG may ask for, counted in units of about 0.6 ns of one
/// core's time (calibrated on the development machine with the slowest data found for
/// each weight below), so that no file keeps the decoder busy for much more than four
/// seconds. Counted before the work is done:
///  - the output pass, before the first scan: each block's inverse DCT at the output scale
///    (kJpegOutputSampleWork a sample, kJpegBlockVisitWork a block) and every output
///    pixel's upsampling and colour conversion (kJpegOutputPixelWork; dithered greys
///    kJpegDitherPixelWork, CMYK kJpegCmykPixelWork);
///  - each scan as it starts: every block of the components it codes is visited, however
///    little data it holds, and the coefficients of its band are worked on there, (band
///    width + kJpegBlockVisitWork) units a block, kJpegArithmeticWorkFactor times that when
///    arithmetic-coded; and its entropy-coded bytes, found up to the next marker before the
///    scan is decoded, kJpegHuffmanByteWork a byte (kJpegArithmeticByteWork arithmetic-coded);
///  - block smoothing, once every scan is read and before any row: kJpegSmoothingBlockWork a
///    block when the scans left some of the first coefficients approximate.
/// Beyond it JpegError kJpegErrorTooMuchWork, raised before the part that would pass the
/// budget is begun. So a small file with hundreds of empty scans over a large frame, or a
/// large one whose refinement scans are repeated with real data, is refused within a few
/// seconds. A 16384 x 16384 progressive 4:2:0 picture with libjpeg's usual ten scans takes
/// a quarter of the budget in blocks and output pass at the thumbnail scale, a half at full
/// size, and may hold 73 MB (thumbnail) or 52 MB (full size) of scan data besides; a
/// 6000 x 4000 photo with forty scans takes a sixteenth and may hold 90 MB.
inline constexpr std::int64_t kJpegMaxScanWork = std::int64_t(7'000'000'000);
/// The weights of the work counted against kJpegMaxScanWork.
inline constexpr int kJpegBlockVisitWork = 16;
inline constexpr int kJpegArithmeticWorkFactor = 5;
inline constexpr int kJpegHuffmanByteWork = 72;
inline constexpr int kJpegArithmeticByteWork = 330;
inline constexpr int kJpegOutputSampleWork = 2;
inline constexpr int kJpegOutputPixelWork = 3;
inline constexpr int kJpegDitherPixelWork = 8;
inline constexpr int kJpegCmykPixelWork = 6;
inline constexpr int kJpegSmoothingBlockWork = 300;

/// The largest side of an icon entry, in pixels (Windows icons go up to 256); larger
/// entries, BMP or PNG, make the icon invalid (InvalidGraphicError).
inline constexpr int kMaxIconSide = 1024;

/// The memory that the loads of one thumbnail build may take at once, reckoned from each
/// file's header before it is decoded (the file's bytes, the decoded picture, libjpeg's
/// working memory; browser::DecodeCost). Loads start while their sum stays within it; one
/// that needs more waits for the others and then loads alone. With the largest load a
/// header can ask for (libjpeg's working memory above plus a scaled picture) the build
/// stays under about 1.2 GB, however many hostile files a folder holds.
inline constexpr std::uint64_t kThumbnailBuildBudget = std::uint64_t(512) << 20;

/// Metafile drawing (platform/metafile/). A metafile is a program of drawing records, so
/// its header cannot say what drawing it will cost; these caps bound the work instead.
/// What lies beyond a cap is left undrawn (no error): the records after the
/// kMaxMetafileRecords-th (an EMF's header record counts as its first), objects past the
/// table, saved states past the depth, and every drawing call once the pixel work is
/// spent. A surface (the part of the drawing asked for) larger than
/// kMaxMetafileSurfacePixels raises OutOfMemoryError before it is taken; a bitmap in a
/// record larger than kMaxMetafileBitmapPixels (its rows counted padded, as for
/// kMaxPixels) is not drawn.
inline constexpr std::size_t kMaxMetafileRecords = std::size_t(1) << 20;
inline constexpr std::size_t kMaxMetafileObjects = std::size_t(1) << 16;
inline constexpr std::size_t kMaxMetafileSavedStates = 1024;
inline constexpr std::int64_t kMaxMetafileBitmapPixels = std::int64_t(1) << 24;
/// Surface pixels touched by the drawing calls of one file, summed (each call counts the
/// part of its bounding box on the surface; a fill also its edges on every row, a stroke
/// its length on the surface, its elements by the pen's width and its dashes, a text 128
/// for each character and each new font face or font it looks up, a bitmap 2 for each of
/// its pixels, a clip region the scan conversion that makes it and the spans the painter
/// makes of it for each call): 2^27, a few hundred fills of a viewer-sized surface, well
/// under a second. Each step is charged before it runs; one that would pass the budget is
/// not done, and the drawing ends there. A mapping that overflows ends the drawing too.
inline constexpr std::int64_t kMaxMetafilePixelWork = std::int64_t(1) << 27;
/// What decoding and drawing one pixel of a bitmap in a record counts against
/// kMaxMetafilePixelWork, charged before the bitmap is decoded (about 10 ns a pixel,
/// against a few for a pixel filled).
inline constexpr std::int64_t kMetafileWorkPerBitmapPixel = 2;
inline constexpr std::int64_t kMaxMetafileSurfacePixels = std::int64_t(1) << 26;
/// Metafiles embedded in an EMF+ image are drawn at most kMaxMetafileNesting levels deep
/// (the outer file is level 0), each on a layer of at most kMaxMetafileLayerPixels (and at
/// most the surface beneath it), scaled up past it; the cost probe counts the layers. An
/// EMF+ region's nodes nest at most kMaxEmfPlusRegionDepth deep (a deeper tree is not
/// drawn).
inline constexpr int kMaxMetafileNesting = 2;
inline constexpr std::int64_t kMaxMetafileLayerPixels = std::int64_t(1) << 24;
inline constexpr int kMaxEmfPlusRegionDepth = 64;

/// Nailgrab's search for a Photoshop thumbnail wherever a JPEG file holds it
/// (platform/photoshop_thumbnail.h). The walk over the marker segments from the
/// file's start to its first scan takes at most kMaxPreviewWalkSteps steps, one a segment
/// and one each fill byte between them, each a small read of the file (a real header has a
/// few dozen segments, a file with extended XMP a few thousand); past them the walk ends as
/// at the first scan. The image-resource blocks that the file's APP13 segments hold are
/// gathered up to kMaxPhotoshopBlockBytes together (real blocks hold a few tens of KB): what
/// lies past it is not read, so a resource that runs past it is not found.
inline constexpr std::size_t kMaxPreviewWalkSteps = std::size_t(1) << 16;
inline constexpr std::size_t kMaxPhotoshopBlockBytes = std::size_t(64) << 20;

/// What a cost probe (platform/probe.h) reads of a file: its first 256 KiB. A header that
/// does not lie in them is not read further; the file is charged kMaxDecodeBytes.
inline constexpr std::size_t kProbeHeadBytes = std::size_t(256) << 10;

/// The most memory one picture's decode may take, whatever its file: what a file is
/// charged when its header cannot be read within kProbeHeadBytes. It is at least the build
/// budget, so such a file loads alone.
inline constexpr std::uint64_t kMaxDecodeBytes = std::uint64_t(1) << 30;

}  // namespace platform
