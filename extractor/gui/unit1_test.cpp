// The Nailgrab window under the offscreen platform: layout, clipping, and what a click
// leaves in Image1 after success, no preview and failure.
#include "extractor/gui/unit1.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "extractor/core/embedded_preview.h"
#include "platform/jpeg.h"
#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/timage.h"
#include "platform/testing/focus_indicator.h"
#include "platform/testing/jpeg_writer.h"
#include "platform/testing/preview_files.h"
#include "platform/testing/temp_folder.h"

namespace fx = platform::test_support;
using extractor::gui::TForm1;
using platform::TBitmap;

namespace {

// Puts the encoded JPEG at offset 300 of the segment. A length of 0 asks for the smallest segment
// that is at least 1024 and still holds the picture: 500 JPEG bytes give 1024, 900 give 1200.
fx::Bytes PreviewFileWith(const fx::JpegRecipe& recipe, unsigned length = 0) {
  const fx::Bytes jpeg = fx::EncodeJpeg(recipe);
  if (length == 0) length = unsigned(std::max<std::size_t>(1024, 300 + jpeg.size()));
  return fx::PreviewFile(length).Place(300, jpeg).Build();
}

// Null stands for both an empty picture and one that is not a bitmap. The pointer is borrowed from
// Image1's picture, so a test that clicks again must copy the bitmap first if it wants to compare.
const TBitmap* Shown(const TForm1& form) {
  const platform::TGraphic* g = form.Image1->Picture().Graphic();
  if (!g || g->Kind() != platform::GraphicKind::Bitmap) return nullptr;
  return static_cast<const TBitmap*>(g);
}

// qRgb sets alpha to 255, so the result can be compared directly with the pixels of an opaque
// grab.
QRgb AsRgb(platform::TColor c) { return qRgb(platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c)); }

}  // namespace

class TForm1Test : public QObject {
  Q_OBJECT

 private:
  // Members are destroyed in reverse order, so the form goes first, then the scoped seam, then the
  // seam it was given, and the folder last.
  fx::TempDir dir_;
  std::filesystem::path previous_cwd_;
  platform::qt::DialogSeam seam_;
  std::unique_ptr<platform::qt::ScopedDialogSeam> scoped_;
  std::unique_ptr<TForm1> form_;

  // The absolute form of the relative name the form opens; the two meet because initTestCase makes
  // dir_ the current directory.
  std::filesystem::path Target() const { return dir_.path() / std::string(extractor::kPreviewFileName); }
  void Put(const fx::Bytes& bytes) { fx::WriteBytes(Target(), bytes); }
  // A real mouse event goes through the binding made in the constructor, which turns an exception
  // into an error box. Calling Button1Click directly would let the exception reach the test.
  void Click() { QTest::mouseClick(form_->Button1, Qt::LeftButton); }

 private slots:
  // Runs once, before the first form exists. The seam stays installed for the whole run, so an
  // error box becomes an entry in seam_.messages.
  void initTestCase() {
    previous_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    scoped_ = std::make_unique<platform::qt::ScopedDialogSeam>(seam_);
  }
  // Leaves the temporary folder before dir_ is destroyed, so the process does not stay in a
  // removed directory.
  void cleanupTestCase() {
    scoped_.reset();
    std::filesystem::current_path(previous_cwd_);
  }
  // Qt Test runs this before each test function and each data row: no old messages, no file and a
  // new form. Removing a file that is not there is not an error.
  void init() {
    seam_.messages.clear();
    std::filesystem::remove(Target());
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void layout() {
    QCOMPARE(form_->objectName(), QString("Form1"));
    QCOMPARE(form_->windowTitle(), QString("Form1"));
    // Outer geometry, frame included (the offscreen platform draws a 2-pixel frame).
    QTRY_COMPARE(form_->frameGeometry(), QRect(192, 138, 696, 480));
    QCOMPARE(form_->Image1->objectName(), QString("Image1"));
    QCOMPARE(form_->Image1->geometry(), QRect(96, 48, 105, 105));
    QVERIFY(!form_->Image1->AutoSize() && !form_->Image1->Stretch() && !form_->Image1->Center());
    QCOMPARE(form_->Button1->objectName(), QString("Button1"));
    QCOMPARE(form_->Button1->text(), QString("Button1"));
    QCOMPARE(form_->Button1->geometry(), QRect(560, 16, 75, 25));
    QVERIFY(form_->Image1->Picture().Empty());
  }

  // Every control Tab reaches shows when it has the focus, Button1 (focused at start)
  // included, before any key has been pressed.
  void focusedControlsShowIt() {
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    const QList<QWidget*> stops = fx::TabStops(*form_);
    QVERIFY(stops.contains(form_->Button1));
    for (QWidget* w : stops) {
      const fx::FocusShots shots = fx::ShootFocus(*w);
      QVERIFY2(shots.with != shots.without, qPrintable(w->objectName()));
    }
  }

  // A preview larger than the control: drawn unscaled from its top-left, only 105 × 105
  // pixels of it visible, and the control keeps its size.
  void largePreviewIsClipped() {
    // Both sides exceed 105, so clipping happens to the right and below.
    Put(PreviewFileWith({.width = 150, .height = 120, .quality = 95}));
    Click();
    QVERIFY(seam_.messages.empty());
    const TBitmap* shown = Shown(*form_);
    QVERIFY(shown);
    QCOMPARE(shown->Width(), 150);
    QCOMPARE(shown->Height(), 120);
    QCOMPARE(form_->Image1->geometry(), QRect(96, 48, 105, 105));
    const QImage grab = form_->grab().toImage();
    // Four corners and one inner point. Offset 104 is the last visible column or row of a control
    // 105 wide, and (96, 48) moves control coordinates into the form's.
    for (const QPoint p : {QPoint(0, 0), QPoint(104, 0), QPoint(0, 104), QPoint(104, 104), QPoint(52, 17)}) {
      QCOMPARE(grab.pixel(QPoint(96, 48) + p), AsRgb(shown->GetPixel(p.x(), p.y())));
    }
    // Just outside the control: the form's background, not the preview's column 105.
    const QRgb background = grab.pixel(96 + 110, 48 + 10);
    QCOMPARE(grab.pixel(96 + 105, 48 + 50), background);
    QCOMPARE(grab.pixel(96 + 50, 48 + 105), background);
  }

  // A progressive 16384 x 16384 preview (a small file whose frame says so) cannot be held
  // whole beside the decoder's coefficients: the window gets the part it shows, the whole
  // decode's top-left 105 x 105 pixels.
  void previewTooLargeToHoldShowsItsVisiblePart() {
    fx::Bytes jpeg = fx::EncodeJpeg(64, 48, 3,
                                    [](int y, std::uint8_t* row) {
                                      // x counts bytes, not pixels, so the three channels differ.
                                      // The sum wraps at 256, which gives the blocks detail to
                                      // compare.
                                      for (int x = 0; x < 64 * 3; ++x) row[x] = std::uint8_t(x * 3 + y * 7);
                                    },
                                    {.progressive = true});
    // Finds the progressive frame header, FF C2, starting after the two-byte SOI. The bound i + 8
    // keeps the last byte patched below inside the vector.
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
        // After the marker come two length bytes and one precision byte, so the height is at i + 5
        // and the width at i + 7, high byte first: 40 00 is 16384.
        for (std::size_t at : {i + 5, i + 7}) jpeg[at] = 0x40, jpeg[at + 1] = 0;
        break;
      }
    }
    Put(fx::PreviewFile(4096).Place(300, jpeg).Build());
    Click();
    QVERIFY(seam_.messages.empty());
    const TBitmap* shown = Shown(*form_);
    QVERIFY(shown);
    QCOMPARE(shown->Width(), 105);
    QCOMPARE(shown->Height(), 105);
    // The same pixels as the whole decode's: the blocks lie in the same order, so the
    // preview's top rows are those of the same file with a frame of 256 rows only.
    fx::Bytes shorter = jpeg;
    // Only the height changes, to 01 00 = 256. The width must stay 16384, because it decides how
    // many blocks make up a row and so where each block lands.
    for (std::size_t i = 2; i + 8 < shorter.size(); ++i) {
      if (shorter[i] == 0xFF && shorter[i + 1] == 0xC2) {
        shorter[i + 5] = 0x01, shorter[i + 6] = 0;
        break;
      }
    }
    const TBitmap top = platform::DecodeJpeg(shorter);
    QCOMPARE(top.Height(), 256);
    for (int y = 0; y < 105; ++y) {
      for (int x = 0; x < 105; ++x) QCOMPARE(shown->GetPixel(x, y), top.GetPixel(x, y));
    }
    const QImage grab = form_->grab().toImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(104, 104), QPoint(52, 17)}) {
      QCOMPARE(grab.pixel(QPoint(96, 48) + p), AsRgb(shown->GetPixel(p.x(), p.y())));
    }
  }

  void smallPreviewLeavesBackground() {
    // Taken before any preview is shown, at the control's last pixel, which a 40 × 30 picture does
    // not reach.
    const QRgb background = form_->grab().toImage().pixel(96 + 104, 48 + 104);
    Put(PreviewFileWith({.width = 40, .height = 30}));
    Click();
    const TBitmap* shown = Shown(*form_);
    QVERIFY(shown);
    const QImage grab = form_->grab().toImage();
    // (39, 29) is the preview's last pixel, and column 40 is the first one it leaves uncovered.
    QCOMPARE(grab.pixel(96 + 39, 48 + 29), AsRgb(shown->GetPixel(39, 29)));
    QCOMPARE(grab.pixel(96 + 40, 48 + 10), background);
    QCOMPARE(grab.pixel(96 + 104, 48 + 104), background);
  }

  void noPreviewAfterPreviewEmpties() {
    Put(PreviewFileWith({.width = 20, .height = 20}));
    Click();
    QVERIFY(Shown(*form_));
    // One byte below the 1024 that PreviewFileWith uses as its minimum. The JPEG is still in
    // place, so the length alone makes the difference.
    Put(fx::PreviewFile(1023).Place(300, fx::EncodeJpeg({})).Build());
    Click();
    QVERIFY(form_->Image1->Picture().Empty());
    QVERIFY(seam_.messages.empty());
  }

  void colourAndSwapAsTheCoreGives() {
    fx::Bytes jpeg = fx::EncodeJpeg({.width = 12, .height = 9});
    // The mark is written into the JPEG before it is placed, so the file on disk and the expected
    // picture are made from the same bytes.
    jpeg[fx::kSwapMark] = 0x34;
    jpeg[fx::kSwapMark + 1] = 0x2E;
    const fx::Bytes file = fx::PreviewFile(1024).Place(300, jpeg).Build();
    Put(file);
    Click();
    const TBitmap* shown = Shown(*form_);
    QVERIFY(shown);
    QVERIFY(fx::SamePixels(*shown, fx::ExpectedPreview(file, 300, true)));
  }

  // Each failure: the error box shows the error's message, Image1 keeps the earlier
  // preview, and the file can at once be opened and locked by another program.
  void failingClickKeepsEarlierPreview_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing file") << 0 << QString("Cannot open file");
    QTest::newRow("file ends inside the copy") << 1 << QString("Stream read error");
    QTest::newRow("decoder error") << 2 << QString("JPEG error #");
  }
  void failingClickKeepsEarlierPreview() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    Put(PreviewFileWith({.width = 30, .height = 20}));
    Click();
    const TBitmap* first = Shown(*form_);
    QVERIFY(first);
    // A copy, because `first` points into Image1 and would follow whatever the failing click did
    // there.
    const TBitmap before = *first;

    switch (kind) {
      case 0:
        std::filesystem::remove(Target());
        break;
      case 1:
        // The segment claims 1024 bytes but the whole file has 1000, so reading the copy runs out
        // of data.
        Put(fx::PreviewFile(1024).Place(300, fx::EncodeJpeg({})).Truncate(1000).Build());
        break;
      default:
        // A start of image followed by a frame header of length 3. Two of those bytes are the
        // length itself, which leaves one byte where the size and components belong.
        Put(fx::PreviewFile(1024).Place(300, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03}).Build());
        break;
    }
    Click();
    QCOMPARE(seam_.messages.size(), std::size_t(1));
    QCOMPARE(seam_.messages[0].kind, platform::qt::MessageKind::Error);
    QVERIFY2(seam_.messages[0].text.contains(text), qPrintable(seam_.messages[0].text));
    QVERIFY(Shown(*form_));
    QVERIFY(fx::SamePixels(*Shown(*form_), before));

    // With kind 0 the file was removed, so there is nothing to open.
    if (kind != 0) {
      const int fd = ::open(Target().c_str(), O_RDONLY | O_CLOEXEC);
      QVERIFY(fd >= 0);
      // LOCK_NB makes flock fail at once instead of waiting if another open descriptor still holds
      // a lock.
      QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
      ::close(fd);
    }
    // The button works again straight away.
    Put(PreviewFileWith({.width = 7, .height = 5}));
    Click();
    QVERIFY(Shown(*form_));
    QCOMPARE(Shown(*form_)->Width(), 7);
    // Still the one message from the failing click; the good click added none.
    QCOMPARE(seam_.messages.size(), std::size_t(1));
  }
};

int main(int argc, char** argv) {
  // The application object must exist before any widget is made. It is declared before the test,
  // so it also outlives the test's form.
  platform::qt::Application app(argc, argv);
  TForm1Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "unit1_test.moc"
