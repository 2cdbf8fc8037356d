// The device context's objects: the object table, stock objects, and the pens and brushes
// made of the selected ones.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/byte_order.h"
#include "platform/limits.h"
#include "platform/metafile/dc_internal.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

namespace {

// Keeps the table of pens, brushes and fonts that are created, selected and deleted by index, and
// makes Qt pens and brushes of the selected ones. ResizeObjectTable sets the table's size first;
// after that, slots change through PutObject, which keeps free_slots_ in step with objects_.
// Selecting copies an object into state_, and MakePen and MakeBrush build from that copy under the
// mapping in force at the time of the call.
Qt::BrushStyle HatchStyle(unsigned hatch) {
  switch (hatch) {
    case 0:
      return Qt::HorPattern;
    case 1:
      return Qt::VerPattern;
    case 2:
      return Qt::FDiagPattern;
    case 3:
      return Qt::BDiagPattern;
    case 4:
      return Qt::CrossPattern;
    default:
      return Qt::DiagCrossPattern;
  }
}

// GDI's default palette: the 20 system colours, as COLORREFs.
constexpr ColorRef kDefaultPalette[20] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                                          0xC0C0C0, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF,
                                          0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// Keeping a palette entry costs about as much as a pixel of a bitmap kept, and then some:
// a table of palettes of 65 535 entries each must not fill memory.
constexpr std::int64_t kChargePerPaletteEntry = 16;

// A PALETTEENTRY (red, green, blue, flags) as a COLORREF.
ColorRef EntryColor(const std::uint8_t* e) { return ColorRef(e[0]) | (ColorRef(e[1]) << 8) | (ColorRef(e[2]) << 16); }

}  // namespace

ColorRef DeviceContext::Resolve(ColorRef c) const {
  if ((c >> 24) != 1) return c & 0xFFFFFF;
  const std::size_t index = c & 0xFFFF;
  if (const std::vector<ColorRef>* p = state_.palette.get()) {
    if (index < p->size()) return (*p)[index];
    return p->empty() ? 0 : p->front();
  }
  return index < std::size(kDefaultPalette) ? kDefaultPalette[index] : kDefaultPalette[0];
}

std::vector<std::uint8_t> DeviceContext::PaletteColoursDib(std::span<const std::uint8_t> dib, bool packed) const {
  const LeReader r(dib);
  std::uint32_t header = 0, used = 0, compression = 0;
  std::uint16_t bits = 0;
  if (!r.U32(0, header) || header < 12 || header > dib.size()) return {};
  const bool core = header < 16;  // BITMAPCOREHEADER: RGB triples
  if (!r.U16(core ? 10 : 14, bits)) return {};
  if (!core && header >= 36) r.U32(32, used);
  if (!core) r.U32(16, compression);
  // The table follows the header (and the three masks of a BITMAPINFOHEADER with bit
  // fields); a 16-bit index each, as many as the header says or its bit count gives.
  const std::size_t table = header + (header == 40 && (compression == 3 || compression == 6) ? 12 : 0);
  std::size_t entries = used != 0 ? used : bits <= 8 ? std::size_t(1) << bits : 0;
  entries = std::min<std::size_t>({entries, 256, dib.size() >= table ? (dib.size() - table) / 2 : 0});
  std::vector<std::uint8_t> out(dib.begin(), dib.begin() + std::ptrdiff_t(std::min(table, dib.size())));
  for (std::size_t i = 0; i < entries; ++i) {
    std::uint16_t index = 0;
    r.U16(table + 2 * i, index);
    const ColorRef c = Resolve(0x01000000u | index);
    out.push_back(std::uint8_t(c >> 16));
    out.push_back(std::uint8_t(c >> 8));
    out.push_back(std::uint8_t(c));
    if (!core) out.push_back(0);
  }
  if (packed) out.insert(out.end(), dib.begin() + std::ptrdiff_t(std::min(table + 2 * entries, dib.size())), dib.end());
  return out;
}

Palette DeviceContext::MakePalette(std::span<const std::uint8_t> entries) {
  const std::size_t n = entries.size() / 4;
  Palette p{std::make_shared<std::vector<ColorRef>>()};
  if (!Spend(std::int64_t(n) * kChargePerPaletteEntry)) return p;
  p.entries->reserve(n);
  for (std::size_t i = 0; i < n; ++i) p.entries->push_back(EntryColor(&entries[4 * i]));
  return p;
}

std::vector<ColorRef>* DeviceContext::PaletteAt(std::int64_t index) {
  if (index < 0) return state_.palette.get();
  if (std::uint64_t(index) >= objects_.size()) return nullptr;
  const Palette* p = std::get_if<Palette>(&objects_[std::size_t(index)]);
  return p ? p->entries.get() : nullptr;
}

void DeviceContext::SelectPalette(std::int64_t index, bool stock) {
  if (stock) {
    state_.palette.reset();
    return;
  }
  if (index < 0 || std::uint64_t(index) >= objects_.size()) return;
  if (const Palette* p = std::get_if<Palette>(&objects_[std::size_t(index)])) state_.palette = p->entries;
}

void DeviceContext::SetPaletteEntries(std::int64_t index, std::size_t start, std::span<const std::uint8_t> entries) {
  std::vector<ColorRef>* p = PaletteAt(index);
  if (!p || start >= p->size()) return;
  const std::size_t n = std::min(entries.size() / 4, p->size() - start);
  if (!Spend(std::int64_t(n))) return;
  for (std::size_t i = 0; i < n; ++i) (*p)[start + i] = EntryColor(&entries[4 * i]);
}

void DeviceContext::ResizePalette(std::int64_t index, std::size_t count) {
  std::vector<ColorRef>* p = PaletteAt(index);
  if (!p) return;
  if (count > p->size() && !Spend(std::int64_t(count - p->size()) * kChargePerPaletteEntry)) return;
  p->resize(count, 0);
}

void DeviceContext::ResizeObjectTable(std::size_t size) {
  objects_.assign(std::min(size, kMaxMetafileObjects), std::monostate{});
  // Uses the capped size, not the requested one, so that both tables cover the same indices.
  free_slots_.Reset(objects_.size());
}

// The index must be below objects_.size(); the callers check it. Storing std::monostate marks the
// slot free.
void DeviceContext::PutObject(std::size_t index, Object object) {
  free_slots_.Set(index, std::holds_alternative<std::monostate>(object));
  objects_[index] = std::move(object);
}

void DeviceContext::CreateObject(std::int64_t index, Object object) {
  // A pattern brush has decoded its bitmap; one that passes the budget ends the drawing.
  if (const Brush* b = std::get_if<Brush>(&object); b && !b->pattern.isNull())
    Spend(std::int64_t(b->pattern.width()) * b->pattern.height() * kMetafileWorkPerBitmapPixel);
  if (index < 0) {
    if (const std::optional<std::size_t> free = free_slots_.Lowest()) PutObject(*free, std::move(object));
    return;
  }
  if (std::uint64_t(index) < objects_.size()) PutObject(std::size_t(index), std::move(object));
}

void DeviceContext::SelectObject(std::int64_t index) {
  if (index < 0 || std::uint64_t(index) >= objects_.size()) return;
  const Object& o = objects_[std::size_t(index)];
  // The variant holds one kind at a time, so at most one of these copies is made, and an empty
  // slot leaves the selection alone.
  if (const Pen* p = std::get_if<Pen>(&o)) state_.pen = *p;
  if (const Brush* b = std::get_if<Brush>(&o)) state_.brush = *b;
  if (const Font* f = std::get_if<Font>(&o)) state_.font = *f;
}

void DeviceContext::SelectStockObject(unsigned id) {
  constexpr ColorRef kBrushes[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  if (id <= 4) state_.brush = Brush{0, kBrushes[id], 0, {}};
  // Style 1 makes MakeBrush return false, so nothing is filled.
  if (id == 5) state_.brush = Brush{1, 0, 0, {}};
  if (id == 6) state_.pen = Pen{0, 0, 0xFFFFFF, {}};
  if (id == 7) state_.pen = Pen{0, 0, 0, {}};
  // Style 5 is the pen that MakePen reports as not visible.
  if (id == 8) state_.pen = Pen{5, 0, 0, {}};
  if (id >= 10 && id <= 17) state_.font = Font{};
  if (id == 18) state_.brush = Brush{0, 0xFFFFFF, 0, {}};  // DC_BRUSH
  if (id == 19) state_.pen = Pen{0, 0, 0, {}};             // DC_PEN
}

void DeviceContext::DeleteObject(std::int64_t index) {
  // What is selected stays in use: the state holds its own copy.
  if (index >= 0 && std::uint64_t(index) < objects_.size()) PutObject(std::size_t(index), std::monostate{});
}

double DeviceContext::FitPenWidth(QPen& pen, double width, double scale, bool cosmetic) const {
  // The width goes through the world transform and the mapping in effect now; GDI draws a
  // pen thinner than one device pixel (a zero width among them) one device pixel wide. On
  // a surface smaller than the device (a thumbnail) that is less than a pixel of it; on a
  // larger one, a line as thin as the surface shows it.
  // Such a pen is as wide in every direction, whatever the mapping does to the axes: a
  // cosmetic pen of that many surface pixels.
  const double device_px = DevicePixel();
  const double per_unit = cosmetic ? 1 : scale;
  const double mapped = std::max(width, 0.0) * per_unit;
  const double surface_width = std::isfinite(mapped) ? std::max(mapped, device_px) : device_px;
  const bool thinnest = mapped < device_px || !(per_unit > 0) || !std::isfinite(surface_width / per_unit);
  // Made anew: setWidthF refuses a width past 2^15, which a pen in small world units
  // reaches; the constructor takes it.
  pen = QPen(pen.brush(),
             thinnest ? (std::isfinite(device_px) && device_px > 0 ? device_px : 1) : surface_width / per_unit,
             pen.style(), pen.capStyle(), pen.joinStyle());
  pen.setCosmetic(thinnest || cosmetic);
  return surface_width;
}

QPen DeviceContext::MakePen(bool& visible) {
  const Pen& p = state_.pen;
  const unsigned style = p.style & 0xF;
  visible = style != 5;  // PS_NULL
  QPen pen(ToQColor(Resolve(p.color)));
  const double scale = std::sqrt(std::abs(Full().determinant()));
  const bool geometric = (p.style & 0xF0000) == 0x10000;
  const double surface_width = FitPenWidth(pen, p.width, scale);
  const double device_px = DevicePixel();
  switch (p.style & 0xF00) {
    case 0x100:
      pen.setCapStyle(Qt::SquareCap);
      break;
    case 0x200:
      pen.setCapStyle(Qt::FlatCap);
      break;
    default:
      pen.setCapStyle(Qt::RoundCap);
  }
  switch (p.style & 0xF000) {
    case 0x1000:
      pen.setJoinStyle(Qt::BevelJoin);
      break;
    case 0x2000:
      pen.setJoinStyle(Qt::MiterJoin);
      pen.setMiterLimit(std::clamp(state_.miter_limit, 1.0, 100.0));
      break;
    default:
      pen.setJoinStyle(Qt::RoundJoin);
  }
  // Cosmetic pens wider than a device pixel draw solid, as GDI draws them.
  if (!geometric && surface_width > device_px * 1.0001) return pen;
  switch (style) {
    case 1:
      pen.setStyle(Qt::DashLine);
      break;
    case 2:
    case 8:
      pen.setStyle(Qt::DotLine);
      break;
    case 3:
      pen.setStyle(Qt::DashDotLine);
      break;
    case 4:
      pen.setStyle(Qt::DashDotDotLine);
      break;
    case 7: {
      // Entries are logical units for a geometric pen, device pixels for a cosmetic one;
      // Qt's are pen widths.
      const double unit_px = geometric ? scale : device_px;  // surface pixels of an entry's unit
      const double unit = surface_width / std::max(unit_px, 1e-9);
      QList<qreal> pattern;
      for (double d : p.dashes) pattern.push_back(std::max(d / unit, 0.1));
      if (pattern.size() % 2) pattern.push_back(pattern.back());
      if (!pattern.empty()) pen.setDashPattern(pattern);
      break;
    }
    default:
      break;
  }
  return pen;
}

bool DeviceContext::MakeBrush(QBrush& brush, bool& hatched_opaque) {
  const Brush& b = state_.brush;
  hatched_opaque = false;
  switch (b.style) {
    case 1:  // BS_NULL
      return false;
    case 2:
      // Past the six hatches, the styles of a colour without a pattern: the brush's own
      // (solid or dithered), the text colour, the background colour.
      switch (b.hatch) {
        case 6:
        case 7:
          brush = QBrush(ToQColor(Resolve(b.color)));
          return true;
        case 8:
        case 9:
          brush = QBrush(ToQColor(state_.text_color));
          return true;
        case 10:
        case 11:
          brush = QBrush(ToQColor(state_.bk_color));
          return true;
        default:
          break;
      }
      brush = QBrush(ToQColor(Resolve(b.color)), HatchStyle(b.hatch));
      {
        // Lines every eight pixels of the surface, placed from the device's origin as GDI
        // places them (the painter moves a hatch with its transform's translation only).
        const QPointF origin = Full().inverted().map(device_to_surface_.map(QPointF(0, 0)));
        brush.setTransform(QTransform::fromTranslate(origin.x(), origin.y()));
      }
      hatched_opaque = state_.bk_mode == kOpaque;
      return true;
    case 3:
    case 5:
    case 6:
      if (!b.pattern.isNull()) {
        QImage pattern = b.pattern;
        if (b.monochrome) {
          // In the colours of the moment; each pixel worked once for each change of them.
          ColouredPattern& c = coloured_pattern_;
          const QRgb zero = ToQColor(state_.text_color).rgb(), one = ToQColor(state_.bk_color).rgb();
          if (c.image.isNull() || c.key != b.pattern.cacheKey() || c.zero != zero || c.one != one) {
            if (!Spend(std::int64_t(b.pattern.width()) * b.pattern.height() * kMetafileWorkPerBitmapPixel))
              return false;
            c = ColouredPattern{b.pattern.cacheKey(), zero, one, InTextAndBackground(b.pattern, zero, one)};
          }
          pattern = c.image;
        }
        // One pattern pixel is one device pixel, as GDI tiles patterns in device space.
        brush = QBrush(pattern);
        const QTransform inverse = Full().inverted();
        brush.setTransform(device_to_surface_ * inverse);
        return true;
      }
      brush = QBrush(ToQColor(Resolve(b.color)));
      return true;
    default:
      brush = QBrush(ToQColor(Resolve(b.color)));
      return true;
  }
}

}  // namespace platform::metafile
