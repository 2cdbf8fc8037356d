#include "platform/jpeg.h"

// jpeglib.h wants size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/memory.h"

namespace platform {

namespace {

// ---------------------------------------------------------------------------------------
// The C side. libjpeg reports fatal errors by calling error_exit, which must not return;
// ours longjmps back to the setjmp in the small functions below. Those functions hold only
// trivially destructible locals and take every struct by pointer, so the jump skips no
// destructor. Nothing here throws; the C++ side turns a non-zero result into JpegError.
// ---------------------------------------------------------------------------------------

struct ErrorManager {
  jpeg_error_mgr pub;  // first member: libjpeg sees only this part
  std::jmp_buf jump;
  int code;
  int warnings;
  int own_code;            // one of our own codes when a limit stopped the decoder, else 0
  int counted_scan;        // the last scan whose blocks are in scan_work
  std::int64_t scan_work;  // the work counted so far (see kJpegMaxScanWork)
  std::int64_t max_work;   // the budget for it
  char text[JMSG_LENGTH_MAX];
};

struct MemorySource {
  jpeg_source_mgr pub;  // first member
  const JOCTET* data;
  std::size_t size;
  bool head_only;  // the bytes are the head of a longer file: running dry is no end of data
};

/// Raised (as own_code) when a probe's head runs dry before the header has been read.
constexpr int kHeadCut = 1100;

enum class OutputMode { Direct, Cmyk };

/// One whole-picture coefficient array, as libjpeg asks for it (its jvirt_barray_ptr
/// points here).
struct CoefficientArray {
  JDIMENSION blocks_per_row;
  JDIMENSION rows;
  JDIMENSION max_access;           // the most rows that one access may take
  JDIMENSION first_undefined_row;  // no row from here on has been written yet
  bool pre_zero;                   // rows read before they are written read as zeros
  JBLOCKROW* row_pointers;         // into the block, once it is mapped
};

/// The coefficient arrays of a multi-scan decode, all in one block of fresh memory. A
/// decoder decodes one picture, so the block lives until the decoder is destroyed.
struct CoefficientArrays {
  CoefficientArray arrays[MAX_COMPONENTS];  // libjpeg asks for one a component
  int count;
  void (*realize_sample_arrays)(j_common_ptr);  // libjpeg's own realize_virt_arrays
  FreshPages block;
};

/// Everything one decode needs, in one block that the C++ side zero-initialises (all zero
/// is the empty state of every part of it, the block of coefficients included).
struct Decoder {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  MemorySource src;
  jpeg_progress_mgr progress;
  CoefficientArrays coefficients;
  OutputMode mode;
  int palette_size;
  JSAMPLE palette[256];
};

void OnErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (err->own_code == kJpegErrorTooManyScans) {
    err->code = kJpegErrorTooManyScans;
    std::snprintf(err->text, sizeof err->text, "Too many progressive scans (more than %d)", kJpegMaxScans);
  } else if (err->own_code == kJpegErrorTooMuchWork) {
    err->code = kJpegErrorTooMuchWork;
    std::snprintf(err->text, sizeof err->text,
                  "Too much decoding work: the picture would take more than %lld units of work",
                  static_cast<long long>(err->max_work));
  } else if (err->own_code == kHeadCut) {
    err->code = kHeadCut;
    std::snprintf(err->text, sizeof err->text, "The header does not lie in the bytes given");
  } else if (err->pub.msg_code == JERR_NO_SOI && cinfo->is_decompressor &&
             reinterpret_cast<j_decompress_ptr>(cinfo)->src != nullptr &&
             reinterpret_cast<const MemorySource*>(reinterpret_cast<j_decompress_ptr>(cinfo)->src)->size == 0) {
    // libjpeg would name the bytes of the end marker that the source supplies.
    err->code = err->pub.msg_code;
    std::snprintf(err->text, sizeof err->text, "Not a JPEG file: the file is empty");
  } else {
    err->code = err->pub.msg_code;
    (*err->pub.format_message)(cinfo, err->text);
  }
  std::longjmp(err->jump, 1);
}

// Warnings (level -1) are counted; trace messages are dropped. Nothing is printed.
void OnEmitMessage(j_common_ptr cinfo, int msg_level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (msg_level < 0) {
    ++err->pub.num_warnings;
    ++err->warnings;
  }
}

void OnOutputMessage(j_common_ptr) {}

// The entropy-coded bytes of the scan that starts at `p`: up to the next marker that is
// not a restart marker (a 0xFF followed by 0 is a stuffed data byte).
std::size_t ScanBytes(const JOCTET* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const void* ff = std::memchr(p + i, 0xFF, n - i);
    if (ff == nullptr) return n;
    i = std::size_t(static_cast<const JOCTET*>(ff) - p);
    if (i + 1 >= n) return n;
    const JOCTET next = p[i + 1];
    if (next != 0 && next != 0xFF && (next & 0xF8) != 0xD0) return i;
    i += next == 0xFF ? 1 : 2;
  }
  return n;
}

// libjpeg calls this before each row of MCUs that it reads, and the scan's geometry is set
// by then, its data not yet touched; so a new scan's work is counted, and refused, before
// any of it is done.
void OnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (d->progressive_mode && d->input_scan_number > kJpegMaxScans) {
    err->own_code = kJpegErrorTooManyScans;
    (*cinfo->err->error_exit)(cinfo);
  }
  if (d->input_scan_number != err->counted_scan) {
    // Every block of the scan's components is visited, whether the scan holds data or not,
    // and the coefficients of the scan's band are worked on there; then every byte of its
    // entropy-coded data is decoded. Arithmetic decoding costs more for both.
    err->counted_scan = d->input_scan_number;
    const std::int64_t blocks = std::int64_t(d->MCUs_per_row) * d->MCU_rows_in_scan * d->blocks_in_MCU;
    const std::int64_t bytes = std::int64_t(ScanBytes(d->src->next_input_byte, d->src->bytes_in_buffer));
    const bool arith = d->arith_code != 0;
    err->scan_work += blocks * (d->Se - d->Ss + 1 + kJpegBlockVisitWork) * (arith ? kJpegArithmeticWorkFactor : 1) +
                      bytes * (arith ? kJpegArithmeticByteWork : kJpegHuffmanByteWork);
    if (err->scan_work > err->max_work) {
      err->own_code = kJpegErrorTooMuchWork;
      (*cinfo->err->error_exit)(cinfo);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The whole-picture coefficient arrays. libjpeg's memory manager would take them from the
// heap a few block rows at a time and clear each row when it is first used: the kernel
// then faults hundreds of megabytes in, 4 KiB at a time, on the one thread that decodes,
// even where the scans never write a coefficient (a file that ends early, or one whose
// frame claims a huge picture). Ours keeps libjpeg's contract for them (the same checks;
// rows read before they are written read as zeros) but maps them all in one block of
// fresh memory, zeros already, with huge pages advised: nothing is cleared, what is
// written comes in 2 MiB pages, and what is only read stays the kernel's page of zeros.
// The sample arrays (libjpeg asks for one only for two-pass colour quantisation, which we
// never use) stay libjpeg's.
// ---------------------------------------------------------------------------------------

CoefficientArrays* ArraysOf(j_common_ptr cinfo) { return static_cast<CoefficientArrays*>(cinfo->client_data); }

jvirt_barray_ptr RequestCoefficients(j_common_ptr cinfo, int pool_id, boolean pre_zero, JDIMENSION blocks_per_row,
                                     JDIMENSION rows, JDIMENSION max_access) {
  // As libjpeg: whole-picture arrays belong to the picture.
  if (pool_id != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool_id);
  CoefficientArrays* a = ArraysOf(cinfo);
  if (a->count == MAX_COMPONENTS || a->block.Data() != nullptr) ERREXIT(cinfo, JERR_VIRTUAL_BUG);
  CoefficientArray& array = a->arrays[a->count++];
  array = CoefficientArray{blocks_per_row, rows, max_access, 0, pre_zero != 0, nullptr};
  return reinterpret_cast<jvirt_barray_ptr>(&array);
}

void RealizeCoefficients(j_common_ptr cinfo) {
  CoefficientArrays* a = ArraysOf(cinfo);
  (*a->realize_sample_arrays)(cinfo);
  if (a->count == 0 || a->block.Data() != nullptr) return;
  std::uint64_t total = 0;
  for (int i = 0; i < a->count; ++i) {
    total += std::uint64_t(a->arrays[i].blocks_per_row) * a->arrays[i].rows * sizeof(JBLOCK);
  }
  // libjpeg's own cap (0: none), behind the one that the decode checks before it starts.
  const long cap = cinfo->mem->max_memory_to_use;
  if ((cap > 0 && total > std::uint64_t(cap)) || total > SIZE_MAX) ERREXIT(cinfo, JERR_NO_BACKING_STORE);
  for (int i = 0; i < a->count; ++i) {
    a->arrays[i].row_pointers = static_cast<JBLOCKROW*>(
        (*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, std::size_t(a->arrays[i].rows) * sizeof(JBLOCKROW)));
  }
  // Refused, it is libjpeg's own failed large allocation (its case 4).
  if (!a->block.Map(std::size_t(total))) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 4);
  JBLOCK* next = reinterpret_cast<JBLOCK*>(a->block.Data());
  for (int i = 0; i < a->count; ++i) {
    CoefficientArray& array = a->arrays[i];
    for (JDIMENSION row = 0; row < array.rows; ++row, next += array.blocks_per_row) array.row_pointers[row] = next;
  }
}

JBLOCKARRAY AccessCoefficients(j_common_ptr cinfo, jvirt_barray_ptr ptr, JDIMENSION start_row, JDIMENSION rows,
                               boolean writable) {
  CoefficientArray& array = *reinterpret_cast<CoefficientArray*>(ptr);
  if (start_row > array.rows || rows > array.rows - start_row || rows > array.max_access ||
      array.row_pointers == nullptr) {
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  }
  const JDIMENSION end_row = start_row + rows;
  if (array.first_undefined_row < end_row) {
    // A writer goes on from where it stopped; a reader may look ahead only where unwritten
    // rows read as zeros, which fresh memory is already.
    if (writable ? array.first_undefined_row < start_row : !array.pre_zero) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    if (writable) array.first_undefined_row = end_row;
  }
  return array.row_pointers + start_row;
}

void SourceInit(j_decompress_ptr) {}

const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

// The whole picture is in the buffer from the start, so running dry means the data ended
// early: hand libjpeg an end marker, as its file source does, and count a warning. The
// decoder then fills what is missing with grey.
boolean SourceFill(j_decompress_ptr cinfo) {
  if (reinterpret_cast<const MemorySource*>(cinfo->src)->head_only) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->own_code = kHeadCut;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kFakeEoi;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (std::size_t(num_bytes) > src->bytes_in_buffer) {
    num_bytes -= long(src->bytes_in_buffer);
    SourceFill(cinfo);
  }
  src->next_input_byte += num_bytes;
  src->bytes_in_buffer -= std::size_t(num_bytes);
}

void SourceTerm(j_decompress_ptr) {}

void InitDecoder(Decoder* d, const std::uint8_t* data, std::size_t size, bool head_only) {
  d->cinfo.err = jpeg_std_error(&d->err.pub);
  d->err.pub.error_exit = OnErrorExit;
  d->err.pub.emit_message = OnEmitMessage;
  d->err.pub.output_message = OnOutputMessage;
  d->src.data = data;
  d->src.size = size;
  d->src.head_only = head_only;
}

// Must run under the caller's setjmp.
void CreateAndReadHeader(Decoder* d) {
  jpeg_create_decompress(&d->cinfo);
  d->cinfo.mem->max_memory_to_use = kJpegMaxWorkingMemory;
  d->cinfo.client_data = &d->coefficients;
  d->coefficients.realize_sample_arrays = d->cinfo.mem->realize_virt_arrays;
  d->cinfo.mem->request_virt_barray = RequestCoefficients;
  d->cinfo.mem->realize_virt_arrays = RealizeCoefficients;
  d->cinfo.mem->access_virt_barray = AccessCoefficients;
  d->progress.progress_monitor = OnProgress;
  d->cinfo.progress = &d->progress;
  d->src.pub.init_source = SourceInit;
  d->src.pub.fill_input_buffer = SourceFill;
  d->src.pub.skip_input_data = SourceSkip;
  d->src.pub.resync_to_restart = jpeg_resync_to_restart;
  d->src.pub.term_source = SourceTerm;
  d->src.pub.next_input_byte = d->src.data;
  d->src.pub.bytes_in_buffer = d->src.size;
  d->cinfo.src = &d->src.pub;
  jpeg_read_header(&d->cinfo, TRUE);
}

int ReadHeaderOnly(Decoder* d) {
  if (setjmp(d->err.jump)) return 1;
  CreateAndReadHeader(d);
  return 0;
}

// Sets the decoding parameters and works out the output size. Must run under the caller's
// setjmp, after the header has been read.
void SetParameters(Decoder* d, unsigned scale_num, unsigned scale_denom) {
  jpeg_decompress_struct* c = &d->cinfo;
  c->scale_num = scale_num;
  c->scale_denom = scale_denom;
  c->dct_method = JDCT_FLOAT;
  c->do_fancy_upsampling = TRUE;
  c->do_block_smoothing = TRUE;
  d->mode = OutputMode::Direct;
  switch (c->jpeg_color_space) {
    case JCS_GRAYSCALE:
      // One component: libjpeg takes its one-pass quantiser (the two-pass one is for
      // three components), giving 236 evenly spaced greys, Floyd–Steinberg dithered.
      c->out_color_space = JCS_GRAYSCALE;
      c->quantize_colors = TRUE;
      c->desired_number_of_colors = 236;
      c->dither_mode = JDITHER_FS;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      // libjpeg turns YCCK into CMYK; we turn CMYK into RGB ourselves.
      c->out_color_space = JCS_CMYK;
      d->mode = OutputMode::Cmyk;
      break;
    default:
      c->out_color_space = JCS_EXT_BGR;
      break;
  }
  jpeg_calc_output_dimensions(c);
}

/// Reads the header, sets the decoding parameters and works out the output size.
int PrepareDecode(Decoder* d, unsigned scale_num, unsigned scale_denom) {
  if (setjmp(d->err.jump)) return 1;
  CreateAndReadHeader(d);
  SetParameters(d, scale_num, scale_denom);
  return 0;
}

/// As PrepareDecode on a header already read.
int ParametersOnly(Decoder* d, unsigned scale_num, unsigned scale_denom) {
  if (setjmp(d->err.jump)) return 1;
  SetParameters(d, scale_num, scale_denom);
  return 0;
}

// Adobe's CMYK JPEGs store inverted values (255 = no ink), as libjpeg hands them over, so
// each colour channel is the inverted ink times the inverted black: R = C·K / 255, rounded
// to nearest (the same conversion djpeg applies).
void CmykRowToBgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = cmyk[3];
    bgr[0] = std::uint8_t((2 * cmyk[2] * k + 255) / 510);
    bgr[1] = std::uint8_t((2 * cmyk[1] * k + 255) / 510);
    bgr[2] = std::uint8_t((2 * cmyk[0] * k + 255) / 510);
  }
}

/// Starts decompression: a progressive or multi-scan file is read whole here, all of its
/// scans, before any output row exists.
int StartDecode(Decoder* d) {
  if (setjmp(d->err.jump)) return 1;
  jpeg_decompress_struct* c = &d->cinfo;
  jpeg_start_decompress(c);
  // The colour map lives in libjpeg's per-image pool, which finish_decompress frees.
  d->palette_size = 0;
  if (c->quantize_colors && c->colormap != nullptr && c->out_color_components == 1) {
    d->palette_size = c->actual_number_of_colors;
    for (int i = 0; i < d->palette_size && i < 256; ++i) d->palette[i] = c->colormap[0][i];
  }
  return 0;
}

/// Reads the next rows, at most `n`, into `rows`; `*got` says how many came.
int ReadBatch(Decoder* d, JSAMPROW* rows, JDIMENSION n, JDIMENSION* got) {
  if (setjmp(d->err.jump)) return 1;
  *got = jpeg_read_scanlines(&d->cinfo, rows, n);
  return 0;
}

int FinishDecode(Decoder* d) {
  if (setjmp(d->err.jump)) return 1;
  jpeg_finish_decompress(&d->cinfo);
  return 0;
}

// ---------------------------------------------------------------------------------------
// The C++ side.
// ---------------------------------------------------------------------------------------

/// Owns a Decoder; destroying a never-created or half-created decompressor is safe
/// because the block starts zeroed (jpeg_destroy skips a null memory manager).
class DecoderHandle {
 public:
  DecoderHandle(const std::uint8_t* data, std::size_t size, bool head_only = false) : d_(std::make_unique<Decoder>()) {
    InitDecoder(d_.get(), data, size, head_only);
  }
  DecoderHandle(const DecoderHandle&) = delete;
  DecoderHandle& operator=(const DecoderHandle&) = delete;
  ~DecoderHandle() { jpeg_destroy_decompress(&d_->cinfo); }
  Decoder* get() { return d_.get(); }
  [[noreturn]] void Throw() const { throw JpegError(d_->err.code, d_->err.text); }

 private:
  std::unique_ptr<Decoder> d_;  // value-initialised, so all zero
};

JpegColorSpace ToColorSpace(J_COLOR_SPACE cs) {
  switch (cs) {
    case JCS_GRAYSCALE:
      return JpegColorSpace::Grayscale;
    case JCS_RGB:
      return JpegColorSpace::RGB;
    case JCS_YCbCr:
      return JpegColorSpace::YCbCr;
    case JCS_CMYK:
      return JpegColorSpace::CMYK;
    case JCS_YCCK:
      return JpegColorSpace::YCCK;
    default:
      return JpegColorSpace::Unknown;
  }
}

JpegHeader HeaderOf(const jpeg_decompress_struct& c) {
  JpegHeader h;
  h.width = int(c.image_width);
  h.height = int(c.image_height);
  h.components = c.num_components;
  h.color_space = ToColorSpace(c.jpeg_color_space);
  return h;
}

// libjpeg-turbo picks the smallest N/8 (N = 1…16) not below num/denom.
unsigned ScaleEighths(const JpegDecodeOptions& o) {
  const unsigned long long num = o.scale_num == 0 ? 1 : o.scale_num;
  const unsigned long long den = o.scale_denom == 0 ? 1 : o.scale_denom;
  for (unsigned n = 1; n < 16; ++n) {
    if (num * 8 <= den * n) return n;
  }
  return 16;
}

int ScaledExtent(int extent, unsigned eighths) { return int((std::int64_t(extent) * eighths + 7) / 8); }

constexpr JDIMENSION kBatch = 16;  // rows asked of libjpeg at once

std::uint64_t RoundUp(std::uint64_t n, std::uint64_t unit) { return (n + unit - 1) / unit * unit; }

/// What a decode set up in `c` (header read, parameters set, output size worked out) will
/// hold, as libjpeg allocates it.
struct DecodeMemory {
  bool multi_scan = false;
  std::uint64_t coefficients = 0;  // the whole-image coefficient buffers
  std::uint64_t working = 0;       // all of libjpeg's memory and our row buffers, coefficients included
  std::uint64_t picture = 0;       // the output bitmap
};

DecodeMemory MemoryOf(const jpeg_decompress_struct& c) {
  DecodeMemory m;
  // libjpeg keeps every coefficient of the picture when it cannot decode in one pass: a
  // progressive file, or one whose first scan does not hold every component. Each
  // component's buffer is padded to whole sampling units of blocks, 64 coefficients of
  // 2 bytes a block.
  m.multi_scan = c.progressive_mode || c.comps_in_scan < c.num_components;
  std::uint64_t rows = 0;
  for (int ci = 0; ci < c.num_components; ++ci) {
    const jpeg_component_info& comp = c.comp_info[ci];
    if (m.multi_scan) {
      m.coefficients += RoundUp(comp.width_in_blocks, std::uint64_t(comp.h_samp_factor)) *
                        RoundUp(comp.height_in_blocks, std::uint64_t(comp.v_samp_factor)) * sizeof(JBLOCK);
    }
    // The main buffer: a row group of each component for the inverse DCT, with the
    // context row groups above and below that fancy upsampling reads (at most three row
    // groups' worth at the smallest scale, less at the larger ones), and the upsampler's
    // own rows of the full width.
    const std::uint64_t scaled = std::uint64_t(comp.DCT_scaled_size);
    rows += std::uint64_t(comp.width_in_blocks) * scaled * std::uint64_t(comp.v_samp_factor) * scaled * 3;
    rows += RoundUp(c.output_width, std::uint64_t(c.max_h_samp_factor) * scaled) * std::uint64_t(c.max_v_samp_factor);
  }
  // Our CMYK rows, libjpeg's quantiser (the error rows of the dither) and the fixed part
  // (the decompressor, its tables and small pools).
  if (c.out_color_space == JCS_CMYK) rows += std::uint64_t(c.output_width) * 4 * kBatch;
  if (c.quantize_colors) rows += (std::uint64_t(c.output_width) + 2) * 2 * 2;
  constexpr std::uint64_t kFixed = std::uint64_t(128) << 10;
  m.working = m.coefficients + rows + kFixed;
  const int bits = c.out_color_space == JCS_GRAYSCALE ? 8 : 24;
  m.picture = (std::uint64_t(c.output_width) * bits + 31) / 32 * 4 * c.output_height;
  if (bits == 8) m.picture += 256 * sizeof(TRGBQuad);
  return m;
}

[[noreturn]] void ThrowTooLarge(int width, int height) {
  throw OutOfMemoryError("Out of memory: a JPEG picture of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is too large");
}

[[noreturn]] void ThrowNoBackingStore() {
  // libjpeg's own words when its memory cap stops it.
  throw JpegError(JERR_NO_BACKING_STORE, "Backing store not supported");
}

void (*g_peak_observer)(std::span<const std::uint8_t>) = nullptr;
std::int64_t g_work_budget = 0;  // 0: kJpegMaxScanWork

/// The work of the output pass, without block smoothing: each block's inverse DCT at the
/// output scale, and the upsampling, colour conversion or dithering of every output pixel.
std::int64_t OutputWork(const jpeg_decompress_struct& c) {
  std::int64_t work = 0;
  for (int ci = 0; ci < c.num_components; ++ci) {
    const jpeg_component_info& comp = c.comp_info[ci];
    const std::int64_t samples = std::int64_t(comp.DCT_scaled_size) * comp.DCT_scaled_size;
    work += std::int64_t(comp.width_in_blocks) * comp.height_in_blocks *
            (samples * kJpegOutputSampleWork + kJpegBlockVisitWork);
  }
  const std::int64_t pixel_work = c.quantize_colors               ? kJpegDitherPixelWork
                                  : c.out_color_space == JCS_CMYK ? kJpegCmykPixelWork
                                                                  : kJpegOutputPixelWork;
  return work + std::int64_t(c.output_width) * c.output_height * pixel_work;
}

/// Whether libjpeg smooths the blocks in the output pass of a progressive file: when some
/// of the first AC coefficients are still approximate once every scan is read (libjpeg also
/// wants every DC known and usable quantisers; counting without those asks too much, never
/// too little).
bool SmoothsBlocks(const jpeg_decompress_struct& c) {
  if (!c.progressive_mode || c.coef_bits == nullptr || !c.do_block_smoothing) return false;
  for (int ci = 0; ci < c.num_components; ++ci) {
    for (int k = 1; k < 10; ++k) {
      if (c.coef_bits[ci][k] != 0) return true;
    }
  }
  return false;
}

std::int64_t BlocksOf(const jpeg_decompress_struct& c) {
  std::int64_t blocks = 0;
  for (int ci = 0; ci < c.num_components; ++ci) {
    blocks += std::int64_t(c.comp_info[ci].width_in_blocks) * c.comp_info[ci].height_in_blocks;
  }
  return blocks;
}

[[noreturn]] void ThrowTooMuchWork(std::int64_t budget) {
  char text[JMSG_LENGTH_MAX];
  std::snprintf(text, sizeof text, "Too much decoding work: the picture would take more than %lld units of work",
                static_cast<long long>(budget));
  throw JpegError(kJpegErrorTooMuchWork, text);
}

/// Reads the header, sets the decoder up and checks the limits, then reads every scan
/// (all of a progressive file's): what is left is reading the rows. The output pass is
/// charged to the work first, so that the scans may take only what it leaves; once the
/// scans are read, the smoothing that they leave to do is charged before it is done.
void StartOrThrow(DecoderHandle& h, const JpegDecodeOptions& options) {
  Decoder* d = h.get();
  if (PrepareDecode(d, ScaleEighths(options), 8) != 0) h.Throw();
  const int width = int(d->cinfo.output_width);
  const int height = int(d->cinfo.output_height);
  if (std::int64_t(width) * height > TBitmap::kMaxPixels) ThrowTooLarge(width, height);
  if (MemoryOf(d->cinfo).working > std::uint64_t(kJpegMaxWorkingMemory)) ThrowNoBackingStore();
  d->err.max_work = g_work_budget > 0 ? g_work_budget : kJpegMaxScanWork;
  d->err.scan_work = OutputWork(d->cinfo);
  if (d->err.scan_work > d->err.max_work) ThrowTooMuchWork(d->err.max_work);
  if (StartDecode(d) != 0) h.Throw();
  if (SmoothsBlocks(d->cinfo)) {
    d->err.scan_work += BlocksOf(d->cinfo) * kJpegSmoothingBlockWork;
    if (d->err.scan_work > d->err.max_work) ThrowTooMuchWork(d->err.max_work);
  }
}

std::vector<TRGBQuad> PaletteOf(const Decoder& d) {
  std::vector<TRGBQuad> pal(std::size_t(d.palette_size));
  for (int i = 0; i < d.palette_size; ++i) {
    const std::uint8_t v = d.palette[i];
    pal[std::size_t(i)] = TRGBQuad{v, v, v, 0};
  }
  return pal;
}

/// Reads the rows, top first, in batches: `row_at(y, i)` gives where row y (the i-th of
/// its batch) goes, in the output's pixel format; `deliver(y, n)` is told when rows y to
/// y + n - 1 are there and returns false to end the decode early. True when every row was
/// read.
template <class RowAt, class Deliver>
bool ReadRowsOrThrow(DecoderHandle& h, RowAt row_at, Deliver deliver) {
  Decoder* d = h.get();
  jpeg_decompress_struct& c = d->cinfo;
  const bool cmyk = d->mode == OutputMode::Cmyk;
  std::vector<JSAMPLE> cmyk_rows(cmyk ? std::size_t(c.output_width) * 4 * kBatch : 0);
  JSAMPROW rows[kBatch];
  bool observed = false;
  while (c.output_scanline < c.output_height) {
    const JDIMENSION y = c.output_scanline;
    const JDIMENSION n = std::min(kBatch, c.output_height - y);
    for (JDIMENSION i = 0; i < n; ++i) {
      rows[i] = cmyk ? cmyk_rows.data() + std::size_t(i) * c.output_width * 4 : row_at(int(y), int(i));
    }
    if (!observed && g_peak_observer != nullptr) {
      g_peak_observer(std::span<const std::uint8_t>(d->coefficients.block.Data(), d->coefficients.block.Size()));
    }
    observed = true;
    JDIMENSION got = 0;
    if (ReadBatch(d, rows, n, &got) != 0) h.Throw();
    if (got == 0) break;
    if (cmyk) {
      for (JDIMENSION i = 0; i < got; ++i) CmykRowToBgr(rows[i], row_at(int(y), int(i)), c.output_width);
    }
    if (!deliver(int(y), int(got))) return false;
  }
  if (FinishDecode(d) != 0) h.Throw();
  return true;
}

}  // namespace

void SetJpegPeakObserverForTesting(void (*observer)(std::span<const std::uint8_t> coefficients)) {
  g_peak_observer = observer;
}

void SetJpegWorkBudgetForTesting(std::int64_t units) { g_work_budget = units; }

JpegHeader ReadJpegHeader(std::span<const std::uint8_t> data) {
  DecoderHandle h(data.data(), data.size());
  if (ReadHeaderOnly(h.get()) != 0) h.Throw();
  return HeaderOf(h.get()->cinfo);
}

JpegProbe ProbeJpeg(std::span<const std::uint8_t> head, std::uint64_t file_size, int min_width, int min_height) {
  JpegProbe p;
  const std::uint64_t file_bytes = std::max<std::uint64_t>(file_size, head.size());
  auto refuse = [&](int code, std::string why) {
    p.verdict = DecodeProbe::Verdict::Refused;
    p.width = p.height = 0;
    // A JPEG file is read whole before its header is read.
    p.memory_bytes = file_bytes <= kMaxFileBytes ? file_bytes : 0;
    p.error_code = code;
    p.error = std::move(why);
    return p;
  };
  if (file_bytes > kMaxFileBytes) return refuse(0, "the file is too large to read");
  DecoderHandle h(head.data(), head.size(), head.size() < file_size);
  Decoder* d = h.get();
  if (ReadHeaderOnly(d) != 0) {
    if (d->err.code == kHeadCut) return p;  // Unknown
    return refuse(d->err.code, d->err.text);
  }
  p.header = HeaderOf(d->cinfo);
  p.scale =
      min_width > 0 || min_height > 0 ? JpegScaleForMinimum(p.header, min_width, min_height) : JpegDecodeOptions{};
  if (ParametersOnly(d, ScaleEighths(p.scale), 8) != 0) return refuse(d->err.code, d->err.text);
  const jpeg_decompress_struct& c = d->cinfo;
  p.scaled_width = int(c.output_width);
  p.scaled_height = int(c.output_height);
  p.progressive = c.progressive_mode != 0;
  const DecodeMemory m = MemoryOf(c);
  p.multi_scan = m.multi_scan;
  p.coefficient_bytes = m.coefficients;
  p.working_bytes = m.working;
  p.picture_bytes = m.picture;
  if (std::int64_t(p.scaled_width) * p.scaled_height > kMaxPixels) {
    return refuse(0, "a JPEG picture of " + std::to_string(p.scaled_width) + " x " + std::to_string(p.scaled_height) +
                         " pixels is too large");
  }
  if (m.working > std::uint64_t(kJpegMaxWorkingMemory))
    return refuse(JERR_NO_BACKING_STORE, "Backing store not supported");
  p.verdict = DecodeProbe::Verdict::Decodes;
  p.width = p.header.width;
  p.height = p.header.height;
  p.format = c.out_color_space == JCS_GRAYSCALE ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
  p.memory_bytes = file_bytes + m.picture + m.working;
  return p;
}

void JpegScaledSize(const JpegHeader& header, const JpegDecodeOptions& options, int& width, int& height) {
  const unsigned n = ScaleEighths(options);
  width = ScaledExtent(header.width, n);
  height = ScaledExtent(header.height, n);
}

JpegDecodeOptions JpegScaleForMinimum(const JpegHeader& header, int min_width, int min_height) {
  for (unsigned n = 1; n < 8; ++n) {
    if (ScaledExtent(header.width, n) >= min_width && ScaledExtent(header.height, n) >= min_height) {
      return JpegDecodeOptions{n, 8};
    }
  }
  return JpegDecodeOptions{};
}

TBitmap DecodeJpeg(std::span<const std::uint8_t> data, const JpegDecodeOptions& options, int* warnings) {
  DecoderHandle h(data.data(), data.size());
  // The picture's memory is taken only once every scan has been read and accepted.
  StartOrThrow(h, options);
  Decoder* d = h.get();
  const bool grey = d->cinfo.out_color_space == JCS_GRAYSCALE;
  TBitmap bmp(int(d->cinfo.output_width), int(d->cinfo.output_height),
              grey ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  std::uint8_t* bits = bmp.Bits();
  const std::size_t row_bytes = bmp.RowBytes();
  ReadRowsOrThrow(
      h, [&](int y, int i) { return bits + std::size_t(y + i) * row_bytes; }, [](int, int) { return true; });
  if (grey) bmp.SetPalette(PaletteOf(*d));
  if (warnings != nullptr) *warnings = d->err.warnings;
  return bmp;
}

bool DecodeJpegRows(std::span<const std::uint8_t> data, const JpegDecodeOptions& options,
                    const std::function<void(const JpegRowsInfo&)>& start, const JpegRowsFn& rows, int* warnings) {
  DecoderHandle h(data.data(), data.size());
  StartOrThrow(h, options);
  Decoder* d = h.get();
  JpegRowsInfo info;
  info.width = int(d->cinfo.output_width);
  info.height = int(d->cinfo.output_height);
  const bool grey = d->cinfo.out_color_space == JCS_GRAYSCALE;
  info.format = grey ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
  if (grey) info.palette = PaletteOf(*d);
  info.row_bytes = (std::size_t(info.width) * (grey ? 1 : 3) + 3) / 4 * 4;
  start(info);
  // Zeroed once: libjpeg writes only the pixels, so the padding of every row stays zero.
  std::vector<std::uint8_t> batch(info.row_bytes * kBatch);
  const bool whole = ReadRowsOrThrow(
      h, [&](int, int i) { return batch.data() + std::size_t(i) * info.row_bytes; },
      [&](int y, int n) { return rows(y, n, batch.data(), info.row_bytes); });
  if (warnings != nullptr) *warnings = d->err.warnings;
  return whole;
}

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> data) {
  const JpegHeader header = ReadJpegHeader(data);
  data_ = std::move(data);
  header_ = header;
  decoded_.reset();
}

void TJPEGImage::LoadFromFile(const std::filesystem::path& path) { LoadFromBytes(ReadWholeFile(path)); }

void TJPEGImage::DIBNeeded() const {
  if (decoded_) return;
  if (data_.empty()) {
    decoded_ = std::make_shared<const TBitmap>();
    return;
  }
  decoded_ = std::make_shared<const TBitmap>(DecodeJpeg(data_));
}

const TBitmap& TJPEGImage::Bitmap() const {
  DIBNeeded();
  return *decoded_;
}

Raster TJPEGImage::Render() const { return Bitmap().Render(); }

}  // namespace platform
