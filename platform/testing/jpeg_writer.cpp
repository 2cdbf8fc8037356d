/*
 * Compresses pictures to JPEG in memory through libjpeg and finds the scans in finished files. The
 * encoder asks the caller for one row at a time and hands it straight to the library, so one row
 * buffer serves the whole picture. Options are laid over libjpeg's defaults: the defaults come
 * first, the options next, and only then may compression start. The scan finder works on bytes
 * alone.
 */
#include "platform/testing/jpeg_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace platform::test_support {

std::vector<std::uint8_t> EncodeJpeg(int width, int height, int components, const JpegRowFill& fill,
                                     const JpegOptions& options) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&c, &out, &out_size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, options.quality, TRUE);
  if (options.full_chroma && components == 3) {
    for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  }
  // Comes after the full_chroma step, so an explicit factor wins over it; a horizontal factor of 0
  // leaves the component as it was.
  for (int i = 0; i < components && i < 4; ++i) {
    if (options.sampling[i][0] > 0) {
      c.comp_info[i].h_samp_factor = options.sampling[i][0];
      c.comp_info[i].v_samp_factor = options.sampling[i][1];
    }
  }
  if (options.progressive) jpeg_simple_progression(&c);
  // libjpeg keeps only a pointer to this array, so it must live until jpeg_finish_compress. A
  // script set here replaces the one that progressive set up.
  std::vector<jpeg_scan_info> script(options.scans.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    const JpegScan& s = options.scans[i];
    script[i].comps_in_scan = int(s.components.size());
    for (std::size_t k = 0; k < s.components.size(); ++k) script[i].component_index[k] = s.components[k];
    script[i].Ss = s.ss;
    script[i].Se = s.se;
    script[i].Ah = s.ah;
    script[i].Al = s.al;
  }
  if (!script.empty()) {
    c.scan_info = script.data();
    c.num_scans = int(script.size());
  }
  c.arith_code = options.arithmetic ? TRUE : FALSE;
  c.restart_in_rows = options.restart_rows;
  // Only ever switched on or off against libjpeg's defaults (CMYK has no JFIF segment).
  if (options.optimize_coding) c.optimize_coding = TRUE;
  if (!options.jfif_header) c.write_JFIF_header = FALSE;
  jpeg_start_compress(&c, TRUE);
  // libjpeg takes extra markers only between the start of compression and the first row.
  if (options.comment != nullptr) {
    jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(options.comment),
                      unsigned(std::strlen(options.comment)));
  }
  std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(components));
  while (c.next_scanline < c.image_height) {
    fill(int(c.next_scanline), row.data());
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer and its size are final only after jpeg_finish_compress; the memory comes from
  // malloc and stays the caller's to free.
  std::vector<std::uint8_t> bytes(out, out + out_size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

std::vector<std::pair<std::size_t, std::size_t>> ScanSpans(const std::vector<std::uint8_t>& jpg) {
  std::vector<std::pair<std::size_t, std::size_t>> scans;
  for (std::size_t i = 0; i + 3 < jpg.size(); ++i) {
    if (jpg[i] != 0xFF || jpg[i + 1] != 0xDA) continue;
    // The segment length counts its own two bytes but not the marker: with i = 100 and a length of
    // 12 the coded data starts at 114.
    std::size_t end = i + 2 + (std::size_t(jpg[i + 2]) << 8 | jpg[i + 3]);
    while (end + 1 < jpg.size() && !(jpg[end] == 0xFF && jpg[end + 1] != 0 && (jpg[end + 1] & 0xF8) != 0xD0)) ++end;
    scans.emplace_back(i, end);
    i = end - 1;
  }
  return scans;
}

}  // namespace platform::test_support
