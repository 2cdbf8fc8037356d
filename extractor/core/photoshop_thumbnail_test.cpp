/*
 * Tests the thumbnail search on JPEG files built in memory, written to a temporary folder and read
 * back through FindPhotoshopThumbnail. Small builders make resources, wrap them in APP13 segments
 * and put those before a main picture; the layout table then changes one detail per case and names
 * the outcome, which Check compares with the result or the exception. The remaining tests prove
 * the facts the table leans on, set the search against the fixed-place rule, and try the step
 * limit, the byte limit and the lock.
 */
#include "extractor/core/photoshop_thumbnail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "extractor/core/embedded_preview.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "platform/testing/preview_files.h"
#include "platform/testing/temp_folder.h"

namespace extractor {
namespace {

namespace fx = platform::test_support;

using fx::Bytes;
using fx::ImageResource;
using fx::JpegFileWith;
using fx::PhotoshopSegments;
using fx::Segment;
using fx::ThumbnailData;
using fx::ThumbnailFields;
using platform::TBitmap;

// Two thumbnails that look different, and the main picture of every file.
const Bytes& ThumbA() {
  // Encoded once, at first use, so the bytes put into a file and the bytes expected back are the
  // same object. Being a function's static, it is also ready whenever another initialiser asks for
  // it.
  static const Bytes b = fx::EncodeJpeg({.width = 13, .height = 6});
  return b;
}
const Bytes& ThumbB() {
  static const Bytes b = fx::EncodeJpeg({.width = 5, .height = 9, .noise = true, .seed = 3});
  return b;
}
const Bytes& MainPicture() {
  static const Bytes b = fx::EncodeJpeg({.width = 16, .height = 16});
  return b;
}

// With default fields the thumbnail's header agrees with its JPEG: 13 pixels of 3 bytes make 39,
// padded to rows of 40 bytes, and 6 rows make a total of 240. A case that sets one field makes
// just that one lie.
Bytes ResourceA(unsigned id = kThumbnailResource, const ThumbnailFields& fields = {}) {
  return ImageResource(id, ThumbnailData(ThumbA(), 13, 6, fields));
}
Bytes ResourceB(unsigned id = kThumbnailResource) { return ImageResource(id, ThumbnailData(ThumbB(), 5, 9)); }
// Resources a real block holds beside the thumbnail: odd and even names and sizes.
Bytes Others() {
  // Together 96 bytes. A resource is a 4-byte signature, a 2-byte id, a name with its length byte
  // padded to even, a 4-byte size and data padded to even: 28 here, then 24 for "IPTC" (name 5 to
  // 6, data 7 to 8), 30 for "md5" (name exactly 4) and 14 for the single byte.
  Bytes b = ImageResource(1005, Bytes(16, 1));
  for (const Bytes& r : {ImageResource(1028, Bytes(7, 2), "IPTC"), ImageResource(1061, Bytes(16, 3), "md5"),
                         ImageResource(10000, Bytes(1, 4))}) {
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The payload is 14 bytes, so the segment takes 18 and, after the 2-byte start marker, the next
// one begins at byte 20, the fixed place FindEmbeddedPreview reads.
const Bytes kJfif = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
Bytes File(const std::vector<Bytes>& segments) { return JpegFileWith(segments, MainPicture()); }
Bytes Block(const Bytes& resources) { return PhotoshopSegments(resources); }

// The thumbnail as it must come out: the JPEG decoded, red and blue exchanged pixel by
// pixel through the canvas when `swapped`.
TBitmap Expected(const Bytes& jpeg, bool swapped) {
  TBitmap bmp = platform::DecodeJpeg(jpeg);
  // Without `swapped` the loop ends before its first row and the plain decode is returned. Going
  // through pixel colours keeps this independent of SwapRedAndBlue, which DecodePreview uses and
  // which is checked against it.
  for (int y = 0; swapped && y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      const platform::TColor c = bmp.GetPixel(x, y);
      bmp.SetPixel(x, y, platform::RGB(platform::GetBValue(c), platform::GetGValue(c), platform::GetRValue(c)));
    }
  }
  return bmp;
}

// Whether a new exclusive lock can be had at once. A flock belongs to one opening of the file, not
// to the process, so a handle left open by the search in this same process still makes this fail.
// Closing the descriptor gives the trial lock back.
bool FreeToLock(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return ok;
}

// A and ASwapped expect the same JPEG bytes and differ only in the swap flag. Invalid stands for
// InvalidGraphicError, when a thumbnail is there but its header is wrong; Jpeg for the JPEG
// reader's own error.
enum class Outcome { None, A, ASwapped, B, Invalid, Jpeg };

// The file is a function, so its bytes are built only when the case is run.
struct Case {
  const char* name;
  std::function<Bytes()> file;
  Outcome outcome;
  const char* says = "";  // Invalid: in the message
};

// Must return void, because a failed ASSERT_TRUE leaves by a plain return; that ends this case
// only, and the table goes on with the next.
void Check(const Case& c, const std::filesystem::path& path) {
  fx::WriteBytes(path, c.file());
  switch (c.outcome) {
    case Outcome::None:
      EXPECT_FALSE(FindPhotoshopThumbnail(path).has_value());
      break;
    case Outcome::A:
    case Outcome::ASwapped:
    case Outcome::B: {
      const std::optional<EmbeddedPreview> found = FindPhotoshopThumbnail(path);
      ASSERT_TRUE(found.has_value());
      const Bytes& jpeg = c.outcome == Outcome::B ? ThumbB() : ThumbA();
      EXPECT_EQ(found->jpeg, jpeg);
      EXPECT_EQ(found->swap, c.outcome == Outcome::ASwapped);
      EXPECT_TRUE(fx::SamePixels(DecodePreview(*found), Expected(jpeg, found->swap)));
      break;
    }
    case Outcome::Invalid:
      try {
        FindPhotoshopThumbnail(path);
        ADD_FAILURE() << "no error";
      } catch (const platform::InvalidGraphicError& e) {
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        // rfind from position 0 matches only at the start, so this asks for a prefix. It stops
        // after "10" to cover both 1033 and 1036.
        EXPECT_EQ(std::string(e.what()).rfind("Photoshop thumbnail (resource 10", 0), 0u) << e.what();
      }
      break;
    case Outcome::Jpeg:
      EXPECT_THROW(FindPhotoshopThumbnail(path), platform::JpegError);
      break;
  }
  // Reached after errors as well as results, so it shows that the lock is also dropped when the
  // search throws.
  EXPECT_TRUE(FreeToLock(path)) << "the file is still held open";
}

TEST(PhotoshopThumbnail, LayoutTable) {
  const Case cases[] = {
      // Where the thumbnail is found.
      {"1036 alone after a JFIF segment",
       [] {
         return File({kJfif, Block(ResourceA())});
       },
       Outcome::A},
      {"1036 among other resources with names",
       [] {
         return File({kJfif, Block(Cat({Others(), ResourceA()}))});
       },
       Outcome::A},
      {"1033 alone: red and blue exchanged",
       [] {
         return File({Block(Cat({Others(), ResourceA(kOldThumbnailResource)}))});
       },
       Outcome::ASwapped},
      {"1033 before 1036: 1036 taken",
       [] {
         return File({Block(Cat({ResourceA(kOldThumbnailResource), ResourceB()}))});
       },
       Outcome::B},
      {"two 1036: the first",
       [] {
         return File({Block(Cat({ResourceB(), ResourceA()}))});
       },
       Outcome::B},
      {"the thumbnail named", [] { return File({Block(ImageResource(1036, ThumbnailData(ThumbA(), 13, 6), "th"))}); },
       Outcome::A},
      {"after EXIF, a comment and a non-Photoshop APP13",
       [] {
         return File({Segment(0xE1, Bytes(300, 'e')), Segment(0xFE, {'h', 'i'}), Segment(0xED, Bytes(40, 'x')),
                      Block(ResourceA())});
       },
       Outcome::A},
      {"a block over three segments, cut inside the header and the JPEG",
       [] {
         // The first cut comes after 100 bytes of resources, 4 bytes into the thumbnail's resource
         // (96 + 4), between its signature and its id. Fields must therefore be read from the
         // joined bytes, not segment by segment.
         return File({PhotoshopSegments(Cat({Others(), ResourceA()}), 100)});
       },
       Outcome::A},
      {"a block over segments of 5 bytes, every field cut",
       [] {
         return File({PhotoshopSegments(Cat({Others(), ResourceA()}), 5)});
       },
       Outcome::A},
      {"fill bytes before and between the segments",
       [] {
         const Bytes whole = Cat({Others(), ResourceA()});
         // Byte 60 lies inside the third resource, which starts at 52: 4 bytes of signature, 2 of
         // id, the name's length and its "m" come before the cut. The case passes only if fill
         // bytes between two APP13 segments leave them one block.
         const Bytes first = PhotoshopSegments(Bytes(whole.begin(), whole.begin() + 60));
         const Bytes second = PhotoshopSegments(Bytes(whole.begin() + 60, whole.end()));
         return File({{0xFF, 0xFF}, first, {0xFF}, second});
       },
       Outcome::A},
      {"a marker without a length before the block",
       [] {
         // FF D3 is a restart marker and has no length field. Read as if it had one, the FF ED
         // that follows would be taken for a length of 65517 and the block would be missed.
         return File({{0xFF, 0xD3}, Block(ResourceA())});
       },
       Outcome::A},
      {"1036 in a second block",
       [] {
         return File({Block(Others()), kJfif, Block(ResourceB())});
       },
       Outcome::B},
      {"1033 in the first block, 1036 in a later one",
       [] {
         // A 1033 may not end the search: it is only the choice when no later block brings a 1036.
         return File({Block(ResourceA(kOldThumbnailResource)), kJfif, Block(ResourceB())});
       },
       Outcome::B},
      {"the last resource's pad byte missing at the block's end",
       [] {
         // The thumbnail's data is odd in length, so a pad byte is due; it matters only for
         // reaching a next resource, and here there is none.
         const Bytes last = ImageResource(1036, ThumbnailData(ThumbA(), 13, 6), "", false);
         return File({Block(Cat({Others(), last}))});
       },
       Outcome::A},
      {"zeros after the resources",
       [] {
         return File({Block(Cat({ResourceA(), Bytes(9, 0)}))});
       },
       Outcome::A},

      // Where nothing is found.
      {"no APP13",
       [] {
         return File({kJfif, Segment(0xE1, Bytes(100, 'e'))});
       },
       Outcome::None},
      {"other resources only", [] { return File({Block(Others())}); }, Outcome::None},
      {"empty file", [] { return Bytes{}; }, Outcome::None},
      {"not a JPEG file",
       [] {
         Bytes f = File({Block(ResourceA())});
         // Turns the file's opening FF D8 into FF D9; the rest, thumbnail included, stays intact.
         f[1] = 0xD9;
         return f;
       },
       Outcome::None},
      {"the block right after a scan's header",
       [] {
         // Coded picture data, which has no length to skip by, follows a scan header, so the walk
         // ends there even though a good block comes next.
         return File({Segment(0xDA, {1, 1, 0, 0, 63, 0}), Block(ResourceA())});
       },
       Outcome::None},
      {"the block after the picture's scan",
       [] {
         Bytes f = MainPicture();
         const Bytes segments = Block(ResourceA());
         // Two bytes before the end is just ahead of the closing FF D9, so the block sits between
         // the scan's data and the end marker.
         f.insert(f.end() - 2, segments.begin(), segments.end());
         return f;
       },
       Outcome::None},
      {"the block after an end of picture",
       [] {
         return File({{0xFF, 0xD9}, Block(ResourceA())});
       },
       Outcome::None},
      {"a byte where a marker must be",
       [] {
         // The stray byte follows a complete segment. The walk does not hunt forward for the next
         // FF, or it would find the block.
         return File({Segment(0xE1, Bytes(10, 'e')), {0x00}, Block(ResourceA())});
       },
       Outcome::None},
      {"FF 00 where a marker must be, a segment's length after it",
       [] {
         // The bytes 00 04 00 00 would make a proper segment of length 4. A walk that took 00 for
         // a marker code would skip it neatly and find the thumbnail, so an empty result proves
         // that FF 00 is refused.
         return File({{0xFF, 0x00, 0x00, 0x04, 0, 0}, Block(ResourceA())});
       },
       Outcome::None},
      {"the identifier without its zero byte",
       [] {
         // A space replaces the zero, keeping the identifier's 14 bytes and the resources'
         // position, so only that last byte can decide the case.
         Bytes payload = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', ' '};
         const Bytes r = ResourceA();
         payload.insert(payload.end(), r.begin(), r.end());
         return File({Segment(0xED, payload)});
       },
       Outcome::None},
      {"a block split by another segment, the thumbnail across the split",
       [] {
         // The first 40 bytes are the 12-byte resource header and the 28-byte thumbnail header, so
         // the JPEG data starts the second block. The JFIF segment between them keeps the two from
         // being joined.
         const Bytes r = ResourceA();
         return File({PhotoshopSegments(Bytes(r.begin(), r.begin() + 40)), kJfif,
                      PhotoshopSegments(Bytes(r.begin() + 40, r.end()))});
       },
       Outcome::None},
      {"another signature before the thumbnail",
       [] {
         Bytes other = ImageResource(1005, Bytes(4, 0));
         // Apart from its signature this resource is well formed and could be stepped over; the
         // walk stops at it instead.
         other[0] = 'M', other[1] = 'e', other[2] = 'S', other[3] = 'a';
         return File({Block(Cat({other, ResourceA()}))});
       },
       Outcome::None},

      // Lengths that lie: the walk ends there, inside the file and the block.
      {"APP13 length one past the file's end",
       [] {
         // Put together by hand because File() adds the main picture, whose bytes would make up
         // for the one removed. Here the block is last, so dropping a byte leaves its length one
         // too long.
         Bytes f = {0xFF, 0xD8};
         const Bytes s = Block(ResourceA());
         f.insert(f.end(), s.begin(), s.end());
         f.pop_back();
         return f;
       },
       Outcome::None},
      {"an earlier segment's length past the file",
       [] {
         return File({Segment(0xE1, Bytes(10, 'e'), 0xFFFF), Block(ResourceA())});
       },
       Outcome::None},
      {"an earlier segment's length 1",
       [] {
         // A length counts its own two bytes, so 2 is the least possible. Neither 1 nor the 0 of
         // the next case may pass for an empty segment, since the block right behind would then be
         // found.
         return File({Segment(0xE1, {}, 1), Block(ResourceA())});
       },
       Outcome::None},
      {"an earlier segment's length 0",
       [] {
         return File({Segment(0xE1, {}, 0), Block(ResourceA())});
       },
       Outcome::None},
      {"the file ends inside a segment head",
       [] {
         return Bytes{0xFF, 0xD8, 0xFF, 0xED, 0x00};
       },
       Outcome::None},
      {"resource size one past the block",
       [] {
         // Built without the pad byte, as a size one too large would otherwise just take that byte
         // in and still fit the block.
         Bytes r = ImageResource(1036, ThumbnailData(ThumbA(), 13, 6), "", false);  // the block ends with its data
         r[11] = std::uint8_t(r[11] + 1);                                           // the size's last byte
         return File({Block(r)});
       },
       Outcome::None},
      {"resource size 0xFFFFFFFF",
       [] {
         Bytes r = ResourceA();
         // In 32-bit arithmetic the 12 header bytes plus this size would wrap round to 11 and seem
         // to fit.
         r[8] = r[9] = r[10] = r[11] = 0xFF;
         return File({Block(r)});
       },
       Outcome::None},
      {"an earlier resource's size odd without its pad byte",
       [] {
         // The walk steps over 8 bytes for a size of 7, so it lands one byte into the next
         // resource and reads "BIM" where "8BIM" must be.
         return File({Block(Cat({ImageResource(1028, Bytes(7, 2), "", false), ResourceA()}))});
       },
       Outcome::None},
      {"an earlier resource's size off by one",
       [] {
         Bytes r = ImageResource(1028, Bytes(8, 2));
         // A size of 9 is padded to 10 while 8 bytes are there, so the next signature is looked
         // for two bytes late.
         r[11] = 9;
         return File({Block(Cat({r, ResourceA()}))});
       },
       Outcome::None},
      {"name length past the block",
       [] {
         Bytes r = ResourceA();
         // A name of 255 bytes cannot end inside this block, which is cut to 96 + 40 = 136 bytes
         // for that reason.
         r[6] = 0xFF;
         return File({Block(Cat({Others(), Bytes(r.begin(), r.begin() + 40)}))});
       },
       Outcome::None},
      {"name length 4 for a name of 2",
       [] {
         Bytes r = ImageResource(1036, ThumbnailData(ThumbA(), 13, 6), "ab");
         r[6] = 4;  // the size is read two bytes late, from its own low half and the data
         return File({Block(r)});
       },
       Outcome::None},

      // The thumbnail's own header.
      {"compressed size 0", [] { return File({Block(ResourceA(1036, {.compressed = 0}))}); }, Outcome::Invalid,
       "compressed size 0, but"},
      {"compressed size one more",
       [] { return File({Block(ResourceA(1036, {.compressed = std::uint32_t(ThumbA().size() + 1)}))}); },
       Outcome::Invalid, "compressed size"},
      {"compressed size one less",
       [] { return File({Block(ResourceA(1036, {.compressed = std::uint32_t(ThumbA().size() - 1)}))}); },
       Outcome::Invalid, "bytes follow the header"},
      {"compressed size 0xFFFFFFFF", [] { return File({Block(ResourceA(1036, {.compressed = 0xFFFFFFFF}))}); },
       Outcome::Invalid, "compressed size 4294967295"},
      {"raw pixels", [] { return File({Block(ResourceA(1036, {.format = 0}))}); }, Outcome::Invalid,
       "raw pixels (format 0) are not read"},
      {"an unknown format", [] { return File({Block(ResourceA(1036, {.format = 2}))}); }, Outcome::Invalid,
       "format 2 is unknown"},
      {"32 bits per pixel", [] { return File({Block(ResourceA(1036, {.bits = 32}))}); }, Outcome::Invalid,
       "32 bits per pixel in 1 planes"},
      {"three planes", [] { return File({Block(ResourceA(1036, {.planes = 3}))}); }, Outcome::Invalid, "in 3 planes"},
      {"row bytes not padded", [] { return File({Block(ResourceA(1036, {.row_bytes = 39}))}); }, Outcome::Invalid,
       "row bytes 39 for a width of 13 (40 expected)"},
      {"total size wrong", [] { return File({Block(ResourceA(1036, {.total = 40 * 7}))}); }, Outcome::Invalid,
       "total size 280 (240 expected)"},
      {"a width that is not the JPEG's",
       [] { return File({Block(ImageResource(1036, ThumbnailData(ThumbA(), 12, 6)))}); }, Outcome::Invalid,
       "its JPEG picture is 13 x 6, its header says 12 x 6"},
      {"width 0", [] { return File({Block(ImageResource(1036, ThumbnailData(ThumbA(), 0, 6)))}); }, Outcome::Invalid,
       "its size is 0 x 6"},
      {"a resource shorter than the header", [] { return File({Block(ImageResource(1033, Bytes(27, 0)))}); },
       Outcome::Invalid, "it holds 27 bytes, fewer than its 28-byte header"},
      {"JPEG data that is no JPEG",
       [] {
         // The four bytes agree with the header's compressed size, so the header's checks pass and
         // the failure comes from reading the JPEG header.
         return File({Block(ImageResource(1036, ThumbnailData({1, 2, 3, 4}, 13, 6)))});
       },
       Outcome::Jpeg},
  };
  fx::TempDir dir;
  // The cases share one path and each overwrites the file before it; a lock left behind by one
  // would also make the next fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Check(c, dir / "in.jpg");
  }
}

TEST(PhotoshopThumbnail, FixturesHoldWhatTheTableReliesOn) {
  // The swap case is only worth something when red and blue differ, and A and B must
  // differ for "which one was taken" to show.
  const TBitmap a = platform::DecodeJpeg(ThumbA());
  EXPECT_NE(platform::GetRValue(a.GetPixel(0, 0)), platform::GetBValue(a.GetPixel(0, 0)));
  EXPECT_NE(ThumbA(), ThumbB());
  // The 13-pixel width is the one whose row bytes need padding (39 to 40).
  EXPECT_EQ(a.Width(), 13);
  // The thumbnail's resource data is odd, so that its pad byte (and the lack of it at the
  // block's end) is walked.
  EXPECT_EQ(ThumbnailData(ThumbA(), 13, 6).size() % 2, 1u);
  EXPECT_EQ(ImageResource(1, Bytes(7, 0)).size(), ImageResource(1, Bytes(7, 0), "", false).size() + 1);
}

// The file of the fixed place: its APP13 at byte 20 holds a Photoshop block with the
// thumbnail first, at copy offset 54, before the fixed rule's window.
TEST(PhotoshopThumbnail, FindsWhatTheFixedRuleDoesNot) {
  fx::TempDir dir;
  const Bytes big = fx::EncodeJpeg({.width = 40, .height = 32, .quality = 95, .noise = true});
  // Noise at high quality makes the JPEG big enough for its segment to pass the fixed rule's
  // minimum of 1024, so the rule must fail on its window. The thumbnail's offset of 54 is 14 bytes
  // of identifier, 12 of resource header and 28 of thumbnail header.
  ASSERT_GE(big.size(), 1024u);
  const auto path = dir / "in.jpg";
  fx::WriteBytes(path, File({kJfif, Block(ImageResource(1036, ThumbnailData(big, 40, 32)))}));
  // Makes sure the APP13 really is at byte 20; otherwise the fixed rule would find nothing for the
  // wrong reason.
  ASSERT_EQ(fx::ReadBytes(path)[21], 0xED);
  EXPECT_FALSE(FindEmbeddedPreview(path).has_value());
  const std::optional<EmbeddedPreview> found = FindPhotoshopThumbnail(path);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(fx::SamePixels(DecodePreview(*found), platform::DecodeJpeg(big)));
}

TEST(PhotoshopThumbnail, TheWalkEndsAfterItsSteps) {
  // 20 fill bytes before the block: with the JFIF segment, 22 steps reach the APP13.
  fx::TempDir dir;
  const auto path = dir / "in.jpg";
  fx::WriteBytes(path, File({kJfif, Bytes(20, 0xFF), Block(ResourceA())}));
  // A fill byte costs a step just as a segment does: 1 for JFIF, 20 for the fill and 1 for the
  // APP13. The limit is inclusive, so 22 is enough and 21 stops just short.
  for (const auto& [steps, found] : {std::pair{21u, false}, {22u, true}}) {
    SCOPED_TRACE(steps);
    EXPECT_EQ(FindPhotoshopThumbnail(path, {.walk_steps = steps}).has_value(), found);
  }
  EXPECT_TRUE(FindPhotoshopThumbnail(path).has_value());
}

TEST(PhotoshopThumbnail, TheBlocksAreGatheredUpToTheirCap) {
  // The thumbnail ends `end` bytes into the blocks, in the second of two segments.
  fx::TempDir dir;
  const auto path = dir / "in.jpg";
  const Bytes resources = Cat({Others(), ImageResource(1036, ThumbnailData(ThumbA(), 13, 6), "", false)});
  const std::size_t end = resources.size();
  fx::WriteBytes(path, File({Block(Cat({Others(), Bytes(20, 0)})), kJfif, PhotoshopSegments(resources, 64)}));
  // The first block gives 96 + 20 = 116 bytes, its zeros included, and they count towards the cap
  // although no thumbnail is in them. The cap covers the blocks together, not each alone.
  const std::size_t first = Others().size() + 20;
  // One byte less cuts off the end of the thumbnail's data, so its size no longer fits what was
  // gathered and it is not found at all, rather than returned short.
  for (const auto& [cap, found] : {std::pair{first + end - 1, false}, {first + end, true}}) {
    SCOPED_TRACE(cap);
    EXPECT_EQ(FindPhotoshopThumbnail(path, {.block_bytes = cap}).has_value(), found);
  }
}

TEST(PhotoshopThumbnail, OpenErrorsAreTheFixedRulesOnes) {
  fx::TempDir dir;
  EXPECT_THROW(FindPhotoshopThumbnail(dir / "missing.jpg"), platform::FileOpenError);
  EXPECT_THROW(FindPhotoshopThumbnail(dir.path()), platform::FileOpenError);
  EXPECT_THROW(FindPhotoshopThumbnail("/dev/zero"), platform::FileOpenError);
  // Another program's lock keeps it out, as it keeps out the fixed rule's search.
  const auto path = dir / "in.jpg";
  fx::WriteBytes(path, File({Block(ResourceA())}));
  // A second opening in this process is enough to play the other program, since flock sets the two
  // openings against each other.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_THROW(FindPhotoshopThumbnail(path), platform::FileOpenError);
  ::close(other);
  // Once the lock is gone the same file is read, so the error above came from the lock and not
  // from the file's contents.
  EXPECT_TRUE(FindPhotoshopThumbnail(path).has_value());
}

}  // namespace
}  // namespace extractor
