// The shell pieces under the offscreen platform: the default error handling, the boxes
// through the dialog seam, the input box's own dialog, the picture control's sizing and
// drawing rules, and the QImage bridge.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/metafile.h"
#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/picture_dialogs.h"
#include "platform/qt/qimage_bridge.h"
#include "platform/qt/timage.h"
#include "platform/testing/focus_indicator.h"
#include "platform/testing/metafile_builder.h"

using namespace platform;
using namespace platform::qt;

namespace {

// A receiver whose event handler raises, as a form's handler does when the platform fails.
class Thrower : public QObject {
 public:
  // Counts events of type User + 2, which take the same route as the two that throw; a count of 1
  // at the end shows that delivery goes on after both failures.
  int delivered = 0;
  // Two failures of different kinds: User throws a platform error with a message of its own, User
  // + 1 throws a plain int, which is no exception object and carries no text. User + 2 is counted
  // and goes on to QObject::event.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw InvalidGraphicError("Bitmap image is not valid");
    if (e->type() == QEvent::User + 1) throw 42;
    if (e->type() == QEvent::User + 2) ++delivered;
    return QObject::event(e);
  }
};

// Q_OBJECT inside a .cpp needs the include of qt_shell_test.moc at the end of the file; without it
// the signal has no definition and the program does not link.
class Emitter : public QObject {
  Q_OBJECT
 signals:
  void fired(int value);
};

// 24-bit w×h bitmap whose pixel (x, y) encodes x and y.
TBitmap Pattern(int w, int h, TPixelFormat pf = TPixelFormat::pf24bit) {
  // Red grows by 40 per column and green by 50 per row, so pixel (2, 1) is RGB(90, 70, 200) and a
  // shifted or swapped pixel shows up. Both stay within a byte for x up to 6 and y up to 4. Blue
  // is 200 throughout, so no pixel is black and black can stand for "not drawn".
  TBitmap bmp(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixel(x, y, RGB(40 * x + 10, 50 * y + 20, 200));
  return bmp;
}

TPicture PictureOf(const TBitmap& bmp) {
  TPicture p;
  p.SetBitmap(bmp);
  return p;
}

// Goes through the channel accessors because TColor and QRgb need not share a byte order. qRgb
// sets alpha to 255, which is what QImage::pixel gives for an opaque image.
QRgb ToRgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The user's config folder for this run (XDG_CONFIG_HOME), empty at start; set by main().
QString g_config_home;

}  // namespace

class ShellTest : public QObject {
  Q_OBJECT
 private slots:
  // The expected title is this executable's own name, so the target has to be called
  // qt_shell_test; the caption checks further down rest on the same string.
  void titleIsFileNameWithoutExtension() { QCOMPARE(Application::Title(), QStringLiteral("qt_shell_test")); }

  void exceptionEscapingAHandlerIsShownAndTheProgramGoesOn() {
    // The seam is declared before the object that installs it, so it is destroyed after it and is
    // still alive when the installation ends. The same order is kept in the other seam tests.
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    Thrower t;
    QEvent raising(QEvent::User);
    // sendEvent delivers at once, in this call. Were the exception to pass through it, the test
    // would end here and the later events would not be sent.
    QCoreApplication::sendEvent(&t, &raising);
    QEvent unknown(QEvent::Type(QEvent::User + 1));
    QCoreApplication::sendEvent(&t, &unknown);
    QEvent plain(QEvent::Type(QEvent::User + 2));
    QCoreApplication::sendEvent(&t, &plain);

    // Two messages for three events: the failing ones are shown, the plain one is not.
    QCOMPARE(seam.messages.size(), size_t(2));
    QCOMPARE(seam.messages[0].kind, MessageKind::Error);
    QCOMPARE(seam.messages[0].caption, QStringLiteral("qt_shell_test"));
    QCOMPARE(seam.messages[0].text, QStringLiteral("Bitmap image is not valid"));
    QCOMPARE(seam.messages[1].kind, MessageKind::Error);
    // A thrown int has no text to compare with, so the test asks for some message and leaves the
    // wording open.
    QVERIFY(!seam.messages[1].text.isEmpty());
    QCOMPARE(t.delivered, 1);
  }

  void guardedSlotCatchesInOurFrameAndLaterSlotsStillRun() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    Emitter e;
    int after = 0;
    // Slots of one signal run in the order they were connected, so the throwing slot comes first.
    // That `after` still becomes 7 shows that the exception ended inside the guard and did not cut
    // the emission short.
    QObject::connect(&e, &Emitter::fired, &e,
                     Guarded([] { throw ConversionError("'abc' is not a valid integer value"); }));
    QObject::connect(&e, &Emitter::fired, &e, [&after](int v) { after = v; });
    emit e.fired(7);
    QCOMPARE(after, 7);
    QCOMPARE(seam.messages.size(), size_t(1));
    QCOMPARE(seam.messages[0].text, QStringLiteral("'abc' is not a valid integer value"));

    // RunGuarded answers whether the callable finished. The success adds no message and the throw
    // adds one, which takes the count from 1 to 2.
    QVERIFY(RunGuarded([] {}));
    QVERIFY(!RunGuarded([] { throw std::runtime_error("x"); }));
    QCOMPARE(seam.messages.size(), size_t(2));
  }

  void showMessageIsRecordedWithTheTitleAsCaption() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    ShowMessage(QStringLiteral("请加载图片"));
    QCOMPARE(seam.messages.size(), size_t(1));
    QCOMPARE(seam.messages[0].kind, MessageKind::Message);
    QCOMPARE(seam.messages[0].caption, QStringLiteral("qt_shell_test"));
    QCOMPARE(seam.messages[0].text, QStringLiteral("请加载图片"));
  }

  void inputBoxThroughTheSeam() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    QString seen_title, seen_prompt, seen_default;
    std::optional<QString> answer;
    // Captures by reference, so assigning `answer` between the calls below changes the next reply
    // without setting the handler again, and the arguments of the latest call can be inspected
    // afterwards.
    seam.input_box = [&](const QString& t, const QString& p, const QString& d) {
      seen_title = t;
      seen_prompt = p;
      seen_default = d;
      return answer;
    };
    answer = QStringLiteral("45");
    QCOMPARE(InputBox(QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("90")), QStringLiteral("45"));
    QCOMPARE(seen_title, QStringLiteral("T"));
    QCOMPARE(seen_prompt, QStringLiteral("P"));
    QCOMPARE(seen_default, QStringLiteral("90"));
    answer = QString();  // OK on an emptied field
    // The user's empty answer wins over the default 90. In Qt a null and an empty QString compare
    // equal, so this does not tell the two apart.
    QCOMPARE(InputBox(QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("90")), QString());
    answer = std::nullopt;  // Cancel
    QCOMPARE(InputBox(QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("90")), QStringLiteral("90"));
    answer = QString(300, QLatin1Char('7'));  // the field takes no more than 255
    QCOMPARE(InputBox(QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("90")).size(), 255);

    seam.input_box = nullptr;  // an unanswered seam cancels
    QCOMPARE(InputBox(QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("90")), QStringLiteral("90"));
  }

  void inputBoxDialogHoldsTheDefaultSelected() {
    // With a seam active the real dialog would not open, and there would be no modal widget to
    // inspect.
    QVERIFY(!ActiveDialogSeam());
    for (const bool ok : {true, false}) {
      QString selected;
      int max_length = 0;
      QString caption;
      // InputBox blocks until its dialog closes, so the work on the dialog is queued beforehand
      // and runs inside the dialog's own event loop. The captured locals are filled there and
      // compared once InputBox has returned.
      QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        caption = box->windowTitle();
        auto* edit = box->findChild<QLineEdit*>();
        QVERIFY(edit);
        // Read before typing, since the first key replaces the selection.
        selected = edit->selectedText();
        max_length = edit->maxLength();
        QTest::keyClicks(edit, QStringLiteral("30"));  // typing replaces the selection
        auto* buttons = box->findChild<QDialogButtonBox*>();
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
      });
      const QString got = InputBox(QStringLiteral("旋转"), QStringLiteral("角度"), QStringLiteral("90"));
      QCOMPARE(caption, QStringLiteral("旋转"));
      QCOMPARE(selected, QStringLiteral("90"));
      QCOMPARE(max_length, kInputBoxMaxLength);
      // 30 is typed in both rounds: OK returns it, while Cancel drops it and gives back the
      // default 90.
      QCOMPARE(got, ok ? QStringLiteral("30") : QStringLiteral("90"));
    }
  }

  void boxesAreWideEnoughForTheirCaptionAndCentredOnTheirWindow() {
    // "请加载图片" alone would make a box narrower than its caption in a title bar.
    QVERIFY(!ActiveDialogSeam());
    QWidget window;
    // The box needs a window to be centred on, so this one is placed, exposed and made active
    // before a box opens.
    window.setGeometry(100, 80, 600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    const int least = MinimumWidthForCaption(ApplicationTitle());
    // A check on the yardstick itself: if the minimum were hardly more than the caption's text,
    // the width comparison in the loop would prove little.
    QVERIFY(least > QFontMetrics(QApplication::font()).horizontalAdvance(ApplicationTitle()) + 100);
    for (const bool error : {false, true}) {
      int width = 0;
      QRect box_frame;
      QString caption;
      // Measures the box from within its own event loop and closes it last, because the blocking
      // call below returns only after that.
      QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        caption = box->windowTitle();
        width = box->width();
        box_frame = box->frameGeometry();
        box->close();
      });
      if (error)
        ShowErrorBox(QStringLiteral("请加载图片"));
      else
        ShowMessage(QStringLiteral("请加载图片"));
      const QString kind = error ? QStringLiteral("error box") : QStringLiteral("message box");
      QCOMPARE(caption, ApplicationTitle());
      QVERIFY2(width >= least, qPrintable(kind + QStringLiteral(" %1 wide, needs %2").arg(width).arg(least)));
      // Integer centres are rounded, so frames of odd and even size can differ by a pixel although
      // both are centred; hence the tolerance of 1 in each direction.
      const QPoint off = box_frame.center() - window.frameGeometry().center();
      QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1,
               qPrintable(kind + QStringLiteral(" off centre by %1, %2").arg(off.x()).arg(off.y())));
    }
  }

  void pictureDialogsThroughTheSeam() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    // No open_file_name handler is set yet, and a seam without an answer counts as a cancelled
    // dialog.
    QCOMPARE(OpenPictureFileName(nullptr, QStringLiteral("*.bmp|*.bmp")), std::nullopt);
    QString filter;
    seam.open_file_name = [&](const QString&, const QString& f) {
      filter = f;
      return std::optional<QString>(QStringLiteral("/tmp/a.bmp"));
    };
    // The reply has no extension although the filter names *.bmp; it has to come back unchanged.
    seam.save_file_name = [](const QString&, const QString&) {
      return std::optional<QString>(QStringLiteral("/tmp/b"));
    };
    QCOMPARE(OpenPictureFileName(nullptr, QStringLiteral("*.bmp|*.bmp")), QStringLiteral("/tmp/a.bmp"));
    // The handler is given the filter already in Qt's form, so the conversion happens before the
    // seam is asked.
    QCOMPARE(filter, QStringLiteral("*.bmp (*.bmp)"));
    QCOMPARE(SavePictureFileName(nullptr, QStringLiteral("*.bmp|*.bmp")), QStringLiteral("/tmp/b"));
  }

  void realPictureDialogs() {
    // Without a seam: the open dialog previews the chosen picture and answers its full
    // path; the save dialog adds no extension and asks nothing about an existing file.
    QVERIFY(!ActiveDialogSeam());
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("big.bmp"));
    // Four times as wide as high, so the width decides the preview's scale: 160 / 400 = 0.4, and
    // 100 × 0.4 = 40.
    Pattern(400, 100).SaveToFile(QFileInfo(bmp).filesystemAbsoluteFilePath());
    QSize preview;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      // The folder is set before the file is selected, because the bare name is looked up in the
      // dialog's current folder.
      dialog->setDirectory(dir.path());
      dialog->selectFile(QStringLiteral("big.bmp"));
      // The preview is recognised as the label that holds a pixmap; the dialog's text labels have
      // none.
      for (QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->pixmap().isNull()) preview = label->pixmap().size();
      // QFileDialog declares accept() protected while QDialog has it public. The cast makes the
      // call legal, and as the method is virtual the file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    });
    QCOMPARE(OpenPictureFileName(nullptr, QStringLiteral("*.bmp|*.bmp")), bmp);
    QCOMPARE(preview, QSize(160, 40));  // scaled down to fit, aspect kept

    // Closing a QDialog rejects it, which must be reported as no file name at all rather than as
    // an empty one.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QCOMPARE(OpenPictureFileName(nullptr, QStringLiteral("*.bmp|*.bmp")), std::nullopt);

    // "photo" does not exist and would show an added extension; big.bmp was written above and
    // would bring up a question about overwriting. Both must come back exactly as selected.
    for (const QString& name : {QStringLiteral("photo"), QStringLiteral("big.bmp")}) {
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->setDirectory(dir.path());
        dialog->selectFile(name);
        static_cast<QDialog*>(dialog)->accept();
      });
      QCOMPARE(SavePictureFileName(nullptr, QStringLiteral("*.bmp|*.bmp")), dir.filePath(name));
    }
  }

  void fileDialogsWriteNoSettings() {
    // Qt's file dialog would keep its history and last folder in QtProject.conf in the
    // user's config folder. Confirm one open dialog, cancel both, and nothing is there;
    // within the run the next dialog still opens where the confirmed one was.
    QVERIFY(!ActiveDialogSeam());
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("a.bmp"));
    Pattern(3, 2).SaveToFile(QFileInfo(bmp).filesystemAbsoluteFilePath());
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      // The temporary folder differs from where the dialog would open by itself, so finding it
      // again in the next dialog proves that it was remembered.
      dialog->setDirectory(dir.path());
      dialog->selectFile(QStringLiteral("a.bmp"));
      static_cast<QDialog*>(dialog)->accept();
    });
    QCOMPARE(OpenPictureFileName(nullptr, QStringLiteral("*.bmp|*.bmp")), bmp);

    QString opened_in;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      // Read before rejecting, while the dialog still exists.
      opened_in = dialog->directory().absolutePath();
      dialog->reject();
    });
    QCOMPARE(OpenPictureFileName(nullptr, QStringLiteral("*.bmp|*.bmp")), std::nullopt);
    QCOMPARE(opened_in, QDir(dir.path()).absolutePath());
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QCOMPARE(SavePictureFileName(nullptr, QStringLiteral("*.bmp|*.bmp")), std::nullopt);

    // An empty path would make QDir look at the current directory, and the checks below would then
    // judge the wrong folder.
    QVERIFY(!g_config_home.isEmpty());
    // Hidden and system entries are listed too, so that a dot file or an odd leftover is also
    // noticed; only "." and ".." are left out.
    QCOMPARE(QDir(g_config_home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    // Tests the barrier directly instead of relying on the dialogs' behaviour: even an explicit
    // write to Qt's own user settings has to fail.
    QSettings qt_own(QSettings::UserScope, QStringLiteral("QtProject"));
    qt_own.setValue(QStringLiteral("probe"), 1);
    // setValue only changes the copy in memory; sync() attempts the write, and only then does
    // status() tell how it went.
    qt_own.sync();
    QCOMPARE(qt_own.status(), QSettings::AccessError);
    QVERIFY(QDir(g_config_home).isEmpty());
  }

  void dialogFilterConversion_data() {
    QTest::addColumn<QString>("pipe");
    QTest::addColumn<QString>("dialog");
    // The pipe form alternates label and patterns. Each pair becomes "label (patterns)", the
    // semicolons between patterns become spaces, and pairs are joined by ";;". An empty filter
    // stays empty.
    QTest::newRow("one") << "*.bmp|*.bmp"
                         << "*.bmp (*.bmp)";
    QTest::newRow("two") << "Bitmaps|*.bmp|All|*.*"
                         << "Bitmaps (*.bmp);;All (*.*)";
    QTest::newRow("list") << "JPEG|*.jpg;*.jpeg"
                          << "JPEG (*.jpg *.jpeg)";
    QTest::newRow("empty") << ""
                           << "";
  }
  void dialogFilterConversion() {
    QFETCH(QString, pipe);
    QFETCH(QString, dialog);
    QCOMPARE(DialogFilter(pipe), dialog);
  }

  void autoSizeFollowsANonEmptyPictureAndKeepsItsLastSizeForAnEmptyOne() {
    QWidget parent;
    parent.resize(100, 100);
    // Created with a parent, which owns and deletes it. The bounds below are in the parent's
    // coordinates, so a negative left edge is valid.
    auto* image = new TImage(&parent);
    image->SetBounds(-10, 20, 313, 257);
    image->SetAutoSize(true);  // at once: the (empty) picture's size
    // SetAutoSize takes the picture's size without asking whether it is empty, whereas a change of
    // picture does ask. Hence 0 × 0 here, but the last size kept for the empty bitmaps below.
    QCOMPARE(image->geometry(), QRect(-10, 20, 0, 0));

    image->SetBitmap(Pattern(5, 3));
    QCOMPARE(image->geometry(), QRect(-10, 20, 5, 3));  // top-left kept
    image->SetBitmap(TBitmap());
    QCOMPARE(image->geometry(), QRect(-10, 20, 5, 3));  // empty: last size kept
    // One zero dimension is enough to be empty: the control stays 5 × 3 and does not become 0 × 7.
    image->SetBitmap(TBitmap(0, 7));
    QCOMPARE(image->size(), QSize(5, 3));
    image->SetBitmap(Pattern(2, 9));
    QCOMPARE(image->size(), QSize(2, 9));

    // Switching it off leaves the control as it is, so the 2 × 9 from before must survive a 40 ×
    // 40 picture.
    image->SetAutoSize(false);
    image->SetBitmap(Pattern(40, 40));
    QCOMPARE(image->size(), QSize(2, 9));  // off: no sizing
  }

  void pictureRectRules() {
    struct Case {
      const char* name;
      bool stretch, center;
      QSize control, picture;
      QRect expected;
    };
    // Centring halves the difference in size: (10 - 4) / 2 = 3 and (8 - 2) / 2 = 3; with odd
    // differences (9 - 4) / 2 = 2. For the larger picture (4 - 9) / 2 = -2 and (4 - 7) / 2 = -1,
    // where rounding down would give -3 and -2.
    const Case cases[] = {
        {"plain", false, false, {10, 8}, {4, 2}, {0, 0, 4, 2}},
        {"center", false, true, {10, 8}, {4, 2}, {3, 3, 4, 2}},
        {"center odd", false, true, {9, 7}, {4, 2}, {2, 2, 4, 2}},
        {"center larger", false, true, {4, 4}, {9, 7}, {-2, -1, 9, 7}},  // div toward zero
        {"stretch", true, false, {10, 8}, {4, 2}, {0, 0, 10, 8}},
        {"stretch wins over center", true, true, {10, 8}, {4, 2}, {0, 0, 10, 8}},
    };
    for (const Case& c : cases) {
      TImage image;
      image.resize(c.control);
      image.SetStretch(c.stretch);
      image.SetCenter(c.center);
      image.SetBitmap(Pattern(c.picture.width(), c.picture.height()));
      QVERIFY2(image.PictureRect() == c.expected, c.name);
    }
    TImage empty;
    empty.resize(10, 8);
    empty.SetStretch(true);
    // Emptiness is tested before stretching, so a stretched control without a picture gives a null
    // rectangle and not its own 10 × 8.
    QVERIFY(empty.PictureRect().isNull());
  }

  void stretchFillsTheControlNearestNeighbour() {
    // Two pure colours stretched from 2 to 6 columns give three columns each. Smoothing would mix
    // them around x = 2 and 3, which the exact comparison would catch.
    TBitmap two(2, 1, TPixelFormat::pf24bit);
    two.SetPixel(0, 0, RGB(255, 0, 0));
    two.SetPixel(1, 0, RGB(0, 0, 255));
    TImage image;
    image.resize(6, 3);
    image.SetStretch(true);
    image.SetBitmap(two);
    // Converted to RGB32 so that the comparison does not depend on the format in which the
    // platform keeps pixmaps.
    const QImage shot = image.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), QSize(6, 3));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) QCOMPARE(shot.pixel(x, y), x < 3 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  }

  void naturalSizeIsPixelExactOnAScaledDevice() {
    // On a screen with device pixel ratio 2 each picture pixel covers exactly 2 × 2 device
    // pixels of its own colour: no smoothing mixes neighbours.
    const TBitmap bmp = Pattern(3, 2);
    TImage image;
    image.resize(3, 2);
    image.SetBitmap(bmp);
    QImage device(6, 4, QImage::Format_RGB32);
    // With ratio 2 the 6 × 4 pixels count as 3 × 2 logical ones, exactly the control's size. It
    // has to be set before rendering, as the painter takes its scale from it.
    device.setDevicePixelRatio(2.0);
    // Black does not occur in the pattern, so a device pixel left unpainted fails the comparison.
    device.fill(Qt::black);
    image.render(&device);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) QCOMPARE(device.pixel(x, y), ToRgb(bmp.GetPixel(x / 2, y / 2)));
  }

  void negativePositionIsClippedByTheParent() {
    const TBitmap bmp = Pattern(4, 4);
    QWidget parent;
    parent.resize(8, 8);
    // Gives the parent a known background, so that pixels outside the control can be told from the
    // picture.
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, Qt::black);
    parent.setPalette(pal);
    auto* image = new TImage(&parent);
    image->SetStretch(true);
    // Of the 4 × 4 control, columns 2 to 3 and rows 1 to 3 lie inside the parent. Parent pixel (x,
    // y) therefore shows picture pixel (x + 2, y + 1): (0, 0) shows (2, 1) and (1, 2) shows (3,
    // 3).
    image->SetBounds(-2, -1, 4, 4);
    image->SetBitmap(bmp);
    const QImage shot = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.pixel(0, 0), ToRgb(bmp.GetPixel(2, 1)));
    QCOMPARE(shot.pixel(1, 2), ToRgb(bmp.GetPixel(3, 3)));
    QCOMPARE(shot.pixel(2, 0), qRgb(0, 0, 0));  // right of the control: background
    QCOMPARE(shot.pixel(0, 3), qRgb(0, 0, 0));  // below it
  }

  void bitmapAtNaturalSizeIsConvertedOnlyInsideTheControl() {
    // A 40 × 30 picture in a 10 × 8 control, centred and not: only the control's part of
    // it becomes an image, made again when the control's size changes; stretched, the
    // whole picture is converted.
    const TBitmap bmp = Pattern(40, 30);
    TImage image;
    image.resize(10, 8);
    image.SetBitmap(bmp);
    QCOMPARE(image.Rendered().size(), QSize(10, 8));
    QCOMPARE(image.RenderedRect(), QRect(0, 0, 10, 8));
    QCOMPARE(image.Rendered().pixel(9, 7), ToRgb(bmp.GetPixel(9, 7)));
    image.SetCenter(true);  // the picture at (-15, -11): the control shows its middle
    QCOMPARE(image.Rendered().size(), QSize(10, 8));
    QCOMPARE(image.Rendered().pixel(0, 0), ToRgb(bmp.GetPixel(15, 11)));
    const QImage shot = image.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Control pixel (3, 2) plus the offset (15, 11) is picture pixel (18, 13): the part has to be
    // painted where it was cut out.
    QCOMPARE(shot.pixel(3, 2), ToRgb(bmp.GetPixel(18, 13)));
    // Now the picture starts at (20 - 40) / 2 = -10, so column 0 shows picture column 10. The
    // widget is hidden and may not have had its resize event yet; Rendered() has to notice the new
    // size by itself.
    image.resize(20, 8);
    QCOMPARE(image.Rendered().size(), QSize(20, 8));
    QCOMPARE(image.Rendered().pixel(0, 0), ToRgb(bmp.GetPixel(10, 11)));
    image.SetStretch(true);
    QCOMPARE(image.Rendered().size(), QSize(40, 30));
  }

  void renderingIsCachedUntilThePictureChanges() {
    TImage image;
    image.resize(5, 3);
    const TPicture a = PictureOf(Pattern(5, 3));
    image.SetPicture(a);
    (void)image.grab();
    (void)image.grab();
    QCOMPARE(image.RenderCount(), 1);
    // Setting an equal bitmap through the const overload compares the contents and keeps the
    // rendered image.
    image.SetPicture(a);  // same bitmap again
    (void)image.grab();
    QCOMPARE(image.RenderCount(), 1);
    TBitmap changed = Pattern(5, 3);
    // One pixel, the very last, is changed: a comparison that stopped early or looked at the size
    // alone would leave the old image on screen.
    changed.SetPixel(4, 2, clBlack);
    image.SetBitmap(changed);
    const QImage shot = image.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.RenderCount(), 2);
    QCOMPARE(shot.pixel(4, 2), qRgb(0, 0, 0));
  }

  // A 100 × 100 WMF, red on the left half, blue on the right.
  static TPicture HalvesMetafile() {
    using platform::test_support::Wmf;
    // Objects take the lowest free slot as they are created: the pen is 0, the red brush 1 and the
    // blue brush 2, and SelectObject names them by these numbers. Inserting a new object would
    // shift those after it.
    platform::test_support::WmfBuilder w;
    w.Record(Wmf::CreatePenIndirect, {5, 0, 0, 0, 0});  // null pen
    w.Record(Wmf::SelectObject, {0});
    // The colour is split into a low and a high word, with red in the lowest byte: 0x00FF in the
    // low word is red, in the high word blue.
    w.Record(Wmf::CreateBrushIndirect, {0, 0x00FF, 0, 0});  // red brush
    w.Record(Wmf::SelectObject, {1});
    // WMF stores the parameters of Rectangle in reverse, as bottom, right, top, left. This one
    // runs from (0, 0) to (50, 100), the next from (50, 0) to (100, 100). With the null pen there
    // is no outline to disturb the colours.
    w.Record(Wmf::Rectangle, {100, 50, 0, 0});
    w.Record(Wmf::CreateBrushIndirect, {0, 0, 0x00FF, 0});  // blue brush
    w.Record(Wmf::SelectObject, {2});
    w.Record(Wmf::Rectangle, {100, 100, 0, 50});
    auto meta = std::make_unique<TMetafile>();
    meta->LoadFromBytes(w.Finish(0, 0, 100, 100, 96));
    TPicture p;
    p.SetGraphic(std::move(meta));
    return p;
  }

  void metafileIsDrawnAtTheShownSizeAndOnlyWhereSeen() {
    TImage image;
    image.resize(30, 20);
    image.SetPicture(HalvesMetafile());
    // Natural size from the top-left corner: only the 30 × 20 that the control shows.
    QCOMPARE(image.Rendered().size(), QSize(30, 20));
    QCOMPARE(image.RenderedRect(), QRect(0, 0, 30, 20));
    QCOMPARE(image.Rendered().pixel(20, 10), qRgb(255, 0, 0));
    // Centred: the middle of the drawing, where the halves meet.
    image.SetCenter(true);
    QCOMPARE(image.RenderedRect(), QRect(0, 0, 30, 20));
    // Centred, the drawing starts at (30 - 100) / 2 = -35, so control column 5 is drawing column
    // 40, in the red half, and column 25 is column 60, in the blue one.
    QCOMPARE(image.Rendered().pixel(5, 10), qRgb(255, 0, 0));
    QCOMPARE(image.Rendered().pixel(25, 10), qRgb(0, 0, 255));
    // Stretched: the whole drawing at the control's size, drawn again when it changes.
    image.SetCenter(false);
    image.SetStretch(true);
    QCOMPARE(image.Rendered().size(), QSize(30, 20));
    QCOMPARE(image.Rendered().pixel(25, 10), qRgb(0, 0, 255));
    // At 60 columns the halves meet at x = 30, so columns 10 and 50 lie well inside red and blue.
    // An image left from the old size would be 30 × 20.
    image.resize(60, 10);
    const QImage shot = image.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.Rendered().size(), QSize(60, 10));
    QCOMPARE(shot.pixel(10, 5), qRgb(255, 0, 0));
    QCOMPARE(shot.pixel(50, 5), qRgb(0, 0, 255));
  }

  void metafileTextPastTheWorkBudgetIsLeftUndrawn_data() {
    QTest::addColumn<int>("characters");
    QTest::addColumn<bool>("drawn");
    // The rows lie on either side of the limit, so the test shows both that long text is still
    // drawn and that excessive text is not.
    QTest::newRow("100 000 characters") << 100000 << true;
    QTest::newRow("1 500 000 characters") << 1500000 << false;
  }
  void metafileTextPastTheWorkBudgetIsLeftUndrawn() {
    // One EXTTEXTOUTW of "HHH…", 400 device pixels high from (100, 100), drawn at 100 × 100:
    // every character is measured and drawn, though few land on the surface. A million and
    // a half pass the work budget, and the text is neither laid out nor drawn.
    QFETCH(int, characters);
    QFETCH(bool, drawn);
    using platform::test_support::Emf;
    platform::test_support::EmfBuilder e;
    std::vector<std::uint8_t> font;
    // Slot 1, then the font: height -400, where the minus asks for the height of the characters
    // rather than of the line, and weight 700, which is bold. The other fields and the name are
    // zero.
    for (std::uint32_t v : {1u, std::uint32_t(-400), 0u, 0u, 0u, 700u, 0u, 0u, 0u, 0u}) PutLe32(font, v);
    for (int i = 0; i < 64; ++i) font.push_back(0);
    e.Raw(Emf::ExtCreateFontIndirectW, font);  // into slot 1
    e.Record(Emf::SelectObject, {1});
    e.Record(Emf::SetTextAlign, {0});  // TA_TOP | TA_LEFT
    e.Record(Emf::SetBkMode, {1});     // transparent background
    std::vector<std::uint8_t> text;
    // The string offset counts from the start of the record: 8 bytes of type and size plus these
    // 17 values of 4 bytes give 76. Adding or removing a value means changing the offset too.
    for (std::uint32_t v :
         {0u, 0u, 0u, 0u, 1u, 0u, 0u, 100u, 100u, std::uint32_t(characters), 76u, 0u, 0u, 0u, 0u, 0u, 0u})
      PutLe32(text, v);
    for (int i = 0; i < characters; ++i) PutLe16(text, 'H');
    e.Raw(Emf::ExtTextOutW, text);
    TMetafile m;
    m.LoadFromBytes(e.Finish(0, 0, 10000, 10000));
    const Raster r = m.RenderAt(100, 100, platform::metafile::ApplicationFonts());
    int dark = 0;
    // Starts at 1 and steps by 4, which visits the green byte of each BGRA pixel. For black text
    // on white one channel is enough.
    for (std::size_t i = 1; i < r.bgra.size(); i += 4) dark += r.bgra[i] < 128;
    // One comparison serves both rows: more than 200 dark pixels must be found exactly when the
    // row expects the text to be drawn.
    QCOMPARE(dark > 200, drawn);
  }

  void metafileTextIsDrawn() {
    // EXTTEXTOUTW "HH" in black, 400 device pixels high, from (100, 100) on a 1000 × 1000
    // frame drawn at 100 × 100: the glyphs lie in (10, 10)-(about 70, 50).
    using platform::test_support::Emf;
    platform::test_support::EmfBuilder e;
    std::vector<std::uint8_t> font;
    for (std::uint32_t v : {1u, std::uint32_t(-400), 0u, 0u, 0u, 700u, 0u, 0u, 0u, 0u}) PutLe32(font, v);
    for (int i = 0; i < 64; ++i) font.push_back(0);
    e.Raw(Emf::ExtCreateFontIndirectW, font);  // into slot 1
    e.Record(Emf::SelectObject, {1});
    e.Record(Emf::SetTextAlign, {0});  // TA_TOP | TA_LEFT
    e.Record(Emf::SetBkMode, {1});     // transparent background
    // bounds, graphics mode, scales, reference, count, string offset, options, rectangle,
    // dx offset, then the string at 76.
    e.Record(Emf::ExtTextOutW, {0, 0, 0, 0, 1, 0, 0, 100, 100, 2, 76, 0, 0, 0, 0, 0, 0, 0x00480048});
    TMetafile m;
    m.LoadFromBytes(e.Finish(0, 0, 10000, 10000));
    // The 1000-pixel frame is drawn at 100, a tenth: the origin (100, 100) lands on (10, 10) and
    // the height of 400 becomes 40, which ends the text near y = 50.
    const Raster r = m.RenderAt(100, 100, platform::metafile::ApplicationFonts());
    int inside = 0, outside = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        const bool dark = r.bgra[(std::size_t(y) * 100 + std::size_t(x)) * 4 + 1] < 128;
        // A little larger than the expected glyph area, to leave room for soft edges and
        // differences between fonts, yet tight enough that misplaced text counts as outside.
        const bool in_box = x >= 8 && x < 80 && y >= 8 && y < 55;
        (in_box ? inside : outside) += dark;
      }
    }
    QVERIFY2(inside > 200, qPrintable(QString::number(inside)));
    QCOMPARE(outside, 0);
    // Drawn without fonts, the text is left out, though the application has them.
    const Raster bare = m.RenderAt(100, 100);
    // With each byte at 255, alpha included, the surface is untouched opaque white.
    QVERIFY(std::all_of(bare.bgra.begin(), bare.bgra.end(), [](std::uint8_t v) { return v == 255; }));
  }

  void bridgeKeepsEveryColour_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("pf24bit 5x3") << int(TPixelFormat::pf24bit);
    QTest::newRow("pf32bit") << int(TPixelFormat::pf32bit);
    QTest::newRow("pfDevice") << int(TPixelFormat::pfDevice);
    QTest::newRow("pf16bit") << int(TPixelFormat::pf16bit);
    QTest::newRow("pf8bit") << int(TPixelFormat::pf8bit);
    QTest::newRow("pf15bit") << int(TPixelFormat::pf15bit);
    QTest::newRow("pf4bit") << int(TPixelFormat::pf4bit);
    QTest::newRow("pf1bit") << int(TPixelFormat::pf1bit);
  }
  void bridgeKeepsEveryColour() {
    QFETCH(int, format);
    TBitmap bmp = Pattern(5, 3);
    // Formats with few colours change the pattern here, so the expected values below are read from
    // the converted bitmap and not from Pattern's formula.
    bmp.SetPixelFormat(TPixelFormat(format));
    const QImage img = ToQImage(bmp);
    QCOMPARE(img.size(), QSize(5, 3));
    QCOMPARE(img.format(), QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) QCOMPARE(img.pixel(x, y), ToRgb(bmp.GetPixel(x, y)));
    // The way back yields 24 bits whatever the source had, so the bitmaps are compared by colour
    // and not by format.
    const TBitmap back = FromQImage(img);
    QCOMPARE(back.PixelFormat(), TPixelFormat::pf24bit);
    QVERIFY(back.SameColours(bmp));
  }

  void bridgeEdges() {
    QVERIFY(ToQImage(TBitmap()).isNull());
    QVERIFY(FromQImage(QImage()).Empty());
    Raster r;
    r.width = 2;
    r.height = 1;
    // Bytes run blue, green, red, alpha: the first pixel is opaque red, the second has alpha 128.
    // That single alpha below 255 is enough for the format with transparency.
    r.bgra = {0, 0, 255, 255, 255, 0, 0, 128};
    const QImage img = ToQImage(r);
    QCOMPARE(img.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(img.pixelColor(0, 0), QColor(255, 0, 0, 255));
    QCOMPARE(img.pixelColor(1, 0).alpha(), 128);
  }

  void quitKeyClosesTheWindows() {
    QWidget w;
    w.show();
    // The window must really be visible first, or the final check would hold without the key doing
    // anything.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    QApplication::sendEvent(&w, &press);
    QVERIFY(!w.isVisible());
  }

  // A window shown after start-up shows the focus of each of its controls from the start;
  // in a dialog the default button (OK) too, which the style outlines with or without it.
  void focusShowsInEveryWindow() {
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    edit->setGeometry(10, 10, 120, 24);
    buttons->setGeometry(10, 50, 200, 30);
    dialog.resize(220, 90);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(buttons->button(QDialogButtonBox::Ok)->isDefault());
    const QList<QWidget*> stops = test_support::TabStops(dialog);
    QCOMPARE(stops.size(), 3);
    for (QWidget* w : stops) {
      const test_support::FocusShots shots = test_support::ShootFocus(*w);
      QVERIFY2(shots.with != shots.without,
               qPrintable(w->metaObject()->className() + QStringLiteral(" ") + w->property("text").toString()));
    }
  }

  // Qt's own texts take the locale's language once its translation is loaded; a missing
  // file or a locale Qt has none for installs nothing and is no error; the first
  // translation installed stays. (Last: the translation stays for the rest of the run.)
  void qtTextsInTheLocalesLanguage() {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm")))
      QSKIP("Qt's translations are not installed (Debian package qt6-translations-l10n)");
    const auto cancel = [] {
      QDialogButtonBox box(QDialogButtonBox::Cancel);
      return box.button(QDialogButtonBox::Cancel)->text();
    };
    const QString english = cancel();
    QVERIFY(english.contains(QStringLiteral("Cancel")));
    QTemporaryDir empty;
    QVERIFY(!InstallQtTranslations(chinese, empty.path()));
    QVERIFY(!InstallQtTranslations(QLocale::c()));
    QCOMPARE(cancel(), english);
    QVERIFY(InstallQtTranslations(chinese));
    QCOMPARE(cancel(), QStringLiteral("取消"));
    QVERIFY(InstallQtTranslations(QLocale(QLocale::German, QLocale::Germany)));
    QCOMPARE(cancel(), QStringLiteral("取消"));
  }
};

int main(int argc, char** argv) {
  // A config folder of our own, so that a settings file written there is seen (and the
  // developer's own is left alone).
  QTemporaryDir config_home;
  g_config_home = config_home.path();
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_config_home));
  // Qt's own texts in English, whatever the developer's locale: the start-up loads the
  // translation of the default locale.
  QLocale::setDefault(QLocale::c());
  Application app(argc, argv);
  ShellTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "qt_shell_test.moc"
