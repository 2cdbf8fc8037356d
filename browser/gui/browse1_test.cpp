// The browse and viewer forms under the offscreen platform, on folders of pictures made
// here: the grid, its failures, the hover read-out, the viewer and its steps.
#include "browser/gui/browse1.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "browser/core/file_list.h"
#include "browser/gui/thumb_widgets.h"
#include "browser/gui/viewform1.h"
#include "platform/bmp_codec.h"
#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/timage.h"
#include "platform/testing/focus_indicator.h"
#include "platform/testing/metafile_builder.h"
#include "platform/testing/picture_files.h"
#include "platform/testing/temp_folder.h"
#include "ui_browse1.h"

using browser::gui::TBrowse;
using browser::gui::ThumbImage;
using browser::gui::TViewForm;
using platform::qt::DialogSeam;
using platform::qt::MessageKind;
namespace fs = std::filesystem;
namespace pics = platform::test_support;

namespace {

// A fresh folder with a helper for filling it with pictures.
class TempFolder : public platform::test_support::TempDir {
 public:
  TempFolder() : TempDir("thumbrack") {}
  std::string Path() const { return path().string(); }
  std::string At(const std::string& name) const { return (path() / name).string(); }
  /// n BMPs "p01.bmp"… of sizes (10 + i) × (5 + i), blue = i.
  void Bitmaps(int n) const {
    for (int i = 1; i <= n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "p%02d.bmp", i);
      pics::WriteBmp(At(name), pics::Gradient(10 + i, 5 + i, i));
    }
  }
};

// The two forms as the program creates them, with every dialog answered by the seam.
struct Program {
  explicit Program(const std::string& folder) : browse(folder), view(browse), scoped(seam) { browse.show(); }
  TBrowse browse;
  TViewForm view;
  DialogSeam seam;
  platform::qt::ScopedDialogSeam scoped;

  Ui::TBrowse& ui() { return browse.ui(); }
  /// Chooses an entry of the filter selector as the user does.
  void ChooseFilter(int index) {
    ui().FilterComboBox1->setCurrentIndex(index);
    emit ui().FilterComboBox1->activated(index);
  }
  /// Double-clicks the drive selector as the user does.
  void DoubleClickDrive() { QTest::mouseDClick(ui().DriveComboBox1, Qt::LeftButton); }
  QStringList Errors() const {
    QStringList out;
    for (const auto& m : seam.messages)
      if (m.kind == MessageKind::Error) out << m.text;
    return out;
  }
  int FrameCount() { return int(ui().SBContent->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly).size()); }
  void MoveOver(QWidget* w) {
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }
  /// Double-clicks `w`; `inside` runs while the viewer (if any) is shown modally and
  /// must close it.
  void DoubleClick(QWidget* w, std::function<void()> inside) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ran = true;
      if (inside) inside();
      if (view.isVisible()) view.close();
    });
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
    if (!ran) QTRY_VERIFY(ran);
  }
  void Key(char c) { QTest::keyClick(&view, c); }
};

// Records the paint events of the widgets of a form while it is switched on.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget* form) : form_(form) { QApplication::instance()->installEventFilter(this); }
  ~PaintLog() override { QApplication::instance()->removeEventFilter(this); }
  bool on = false;
  QList<QObject*> painted;   // in order, repeats included
  int empty_thumbnails = 0;  // thumbnail images painted without a picture
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (on && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == form_) {
      painted << watched;
      if (auto* image = qobject_cast<ThumbImage*>(watched); image && image->Image().isNull()) ++empty_thumbnails;
    }
    return false;
  }

 private:
  QWidget* form_;
};

}  // namespace

class BrowseTest : public QObject {
  Q_OBJECT
 private slots:
  void startState();
  void gridLayoutAndCaptions();
  void rebuildWithFewerFilesLeavesNothingBehind();
  void jpegWaysGiveTheSameThumbnail();
  void nameEndingInJpgFailsUnderAllFiles();
  void failingFileInTheMiddle();
  void emptyFolder();
  void hoverAndBareScrollBox();
  void messageLineShowsAnOrdinaryPathWhole();
  void viewerAndSteppingAtBothEnds();
  void steppingOntoAnIcon();
  void folderChangedWithoutRebuild();
  void chineseNamesAndFolderList();
  void moreThanAThousandFiles();
  void escapeLeavesFromEveryControl_data();
  void escapeLeavesFromEveryControl();
  void escapeClosesAnOpenListFirst_data();
  void escapeClosesAnOpenListFirst();
  void fileVanishedSinceTheListWasRead();
  void windowPaintsDuringABuild();
  void focusedControlsShowIt();
  void cliWritesWhatTheGridShows();
};

void BrowseTest::startState() {
  TempFolder dir;
  Program p(dir.Path());
  QCOMPARE(p.browse.objectName(), QStringLiteral("Browse"));
  QCOMPARE(p.browse.windowTitle(), QStringLiteral("浏览图片"));
  // Outer geometry, frame included (the offscreen platform draws a 2-pixel frame).
  QTRY_COMPARE(p.browse.frameGeometry(), QRect(199, 218, 730, 496));
  QCOMPARE(p.browse.palette().color(QPalette::Window), QColor(0x808080));
  QCOMPARE(p.view.windowTitle(), QStringLiteral("ViewForm"));
  QVERIFY(!p.view.isVisible());
  QCOMPARE(p.ui().Panel4->text(), QStringLiteral("Panel4"));
  QCOMPARE(p.ui().BitBtn1->text(), QStringLiteral("退出"));
  QCOMPARE(p.ui().Gauge1->Progress(), 0);
  QCOMPARE(p.ui().Gauge1->PercentDone(), 0);
  QCOMPARE(p.ui().FilterComboBox1->count(), 5);
  const QStringList filters{"All Image File", "Jpg File", "Jpeg File", "Ico File", "Bmp File"};
  for (int i = 0; i < 5; ++i) QCOMPARE(p.ui().FilterComboBox1->itemText(i), filters[i]);
  QCOMPARE(p.ui().FilterComboBox1->currentIndex(), 0);
  QCOMPARE(QString::fromStdString(p.browse.FileListBox1().Mask()), QStringLiteral("*.*"));
  QCOMPARE(p.browse.DirectoryListBox1Directory(), dir.Path());
  QCOMPARE(p.ui().SB->geometry(), QRect(-7, -7, 568, 416));
  QCOMPARE(p.browse.Core().CurrentIndex, 0);
  QVERIFY(p.browse.Drives().front() == "/");
  QCOMPARE(p.ui().DriveComboBox1->count(), int(p.browse.Drives().size()));
}

void BrowseTest::gridLayoutAndCaptions() {
  TempFolder dir;
  dir.Bitmaps(20);
  Program p(dir.Path());
  p.ChooseFilter(4);  // "Bmp File"
  QVERIFY(p.Errors().isEmpty());
  QCOMPARE(p.FrameCount(), 20);
  const struct {
    int n, left, top;
  } places[] = {{1, 10, 10}, {6, 560, 10}, {7, 10, 130}, {12, 560, 130}, {13, 10, 250}, {20, 120, 370}};
  for (const auto& c : places) {
    QFrame* frame = p.browse.ThumbFrames[std::size_t(c.n - 1)];
    QVERIFY(frame);
    QCOMPARE(frame->geometry(), QRect(c.left, c.top, 104, 118));
    QCOMPARE(frame->parentWidget(), p.ui().SBContent);
    ThumbImage* image = p.browse.ThumbImages[std::size_t(c.n - 1)];
    QCOMPARE(image->parentWidget(), frame);
    QCOMPARE(image->geometry(), QRect(3, 3, 98, 98));
    QLabel* caption = p.browse.ThumbCaptions[std::size_t(c.n - 1)];
    QCOMPARE(caption->geometry(), QRect(2, 104, 100, 12));
    QCOMPARE(caption->text(), QString("%1x%2").arg(10 + c.n).arg(5 + c.n));
    QCOMPARE(caption->font().pointSize(), 9);
    QCOMPARE(caption->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(caption->frameShadow(), QFrame::Sunken);
    // The small picture drawn stretched over the whole image: its corners in the corners.
    QCOMPARE(image->Image().size(), QSize(98, 98));
    QCOMPARE(qBlue(image->Image().pixel(0, 0)), c.n);
    QCOMPARE(qRed(image->Image().pixel(0, 0)), 0);
    QCOMPARE(qRed(image->Image().pixel(97, 97)), 255);
    QCOMPARE(qGreen(image->Image().pixel(97, 97)), 255);
  }
  QCOMPARE(p.browse.ThumbImages.size(), 20u);
  auto* gauge = p.ui().Gauge1;
  QCOMPARE(gauge->MaxValue(), 20);
  QCOMPARE(gauge->Progress(), 20);
  QCOMPARE(gauge->PercentDone(), 100);
  QCOMPARE(gauge->ForeColor(), QColor(Qt::blue));
  QCOMPARE(gauge->BackColor(), QColor(Qt::black));
  QLabel* line = p.ui().Panel4;
  QCOMPARE(line->text(), QStringLiteral("一共有20张图片"));
  QCOMPARE(line->palette().color(QPalette::WindowText), QColor(Qt::red));
  QCOMPARE(line->font().pointSize(), 12);
  QCOMPARE(line->palette().color(QPalette::Window), QColor(0xA0A0A0));  // unchanged
  // The grid scrolls to its contents: the sixth column and the fourth row lie beyond.
  QCOMPARE(p.ui().SBContent->width(), 664);
  QCOMPARE(p.ui().SBContent->height(), 488);
}

void BrowseTest::rebuildWithFewerFilesLeavesNothingBehind() {
  TempFolder many, few;
  many.Bitmaps(14);
  few.Bitmaps(3);
  Program p(many.Path());
  p.ChooseFilter(0);
  QCOMPARE(p.FrameCount(), 14);
  QPointer<QFrame> old_last = p.browse.ThumbFrames[13];
  p.browse.ChangeDirectory(few.Path());
  p.DoubleClickDrive();
  QVERIFY(p.Errors().isEmpty());
  QCOMPARE(p.FrameCount(), 3);
  QVERIFY(old_last.isNull());
  QCOMPARE(p.browse.ThumbImages.size(), 3u);
  QCOMPARE(p.browse.ThumbFrames.size(), 3u);
  QCOMPARE(p.browse.ThumbCaptions.size(), 3u);
  QCOMPARE(p.browse.Core().thumbnails.size(), 3u);
  QCOMPARE(p.ui().Gauge1->MaxValue(), 3);
  QCOMPARE(p.ui().Gauge1->Progress(), 3);
  QCOMPARE(p.ui().Panel4->text(), QStringLiteral("一共有3张图片"));
  QCOMPARE(p.ui().SBContent->size(), p.ui().SB->viewport()->size());
}

void BrowseTest::jpegWaysGiveTheSameThumbnail() {
  TempFolder dir;
  const platform::TBitmap pic = pics::Gradient(300, 200);
  for (const char* n : {"a.Jpg", "b.jpg", "c.JPG"}) pics::WriteJpeg(dir.At(n), pic);
  Program p(dir.Path());
  p.ChooseFilter(1);  // "Jpg File": *.jpg takes all three
  QVERIFY(p.Errors().isEmpty());
  QCOMPARE(p.FrameCount(), 3);
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(p.browse.ThumbCaptions[std::size_t(i)]->text(), QStringLiteral("300x200"));
    QCOMPARE(p.browse.ThumbImages[std::size_t(i)]->Image().size(), QSize(98, 98));
    QCOMPARE(p.browse.ThumbImages[std::size_t(i)]->Image(), p.browse.ThumbImages[0]->Image());
  }
}

void BrowseTest::nameEndingInJpgFailsUnderAllFiles() {
  TempFolder dir;
  pics::WriteBmp(dir.At("a.bmp"), pics::Gradient(8, 8));
  pics::WriteBmp(dir.At("xJpg"), pics::Gradient(8, 8));  // a BMP, but named like a JPEG
  Program p(dir.Path());
  p.DoubleClickDrive();  // no filter chosen yet: every file
  QCOMPARE(p.Errors().size(), 1);
  QVERIFY2(p.Errors()[0].contains("JPEG"), qPrintable(p.Errors()[0]));
  QCOMPARE(p.FrameCount(), 2);
  QCOMPARE(p.browse.ThumbFrames[1]->pos(), QPoint(0, 0));
  QCOMPARE(p.browse.ThumbCaptions[1]->text(), QString());
}

void BrowseTest::failingFileInTheMiddle() {
  TempFolder dir;
  dir.Bitmaps(5);
  pics::WriteBytes(dir.At("p03.bmp"), {'B', 'M', 1, 2, 3});
  Program p(dir.Path());
  p.ChooseFilter(0);
  QCOMPARE(p.Errors().size(), 1);
  // Thumbnails 1 and 2 complete, the failing frame empty at the origin, nothing after it.
  QCOMPARE(p.FrameCount(), 3);
  QCOMPARE(p.browse.ThumbFrames[0]->pos(), QPoint(10, 10));
  QCOMPARE(p.browse.ThumbFrames[1]->pos(), QPoint(120, 10));
  QCOMPARE(p.browse.ThumbCaptions[1]->text(), QStringLiteral("12x7"));
  QCOMPARE(p.browse.ThumbFrames[2]->pos(), QPoint(0, 0));
  QVERIFY(p.browse.ThumbImages[2]->Image().isNull());
  QCOMPARE(p.browse.ThumbCaptions[2]->text(), QString());
  QCOMPARE(p.browse.ThumbFrames.size(), 3u);
  QCOMPARE(p.ui().Gauge1->MaxValue(), 5);
  QCOMPARE(p.ui().Gauge1->Progress(), 3);
  QCOMPARE(p.ui().Panel4->text(), QStringLiteral("Panel4"));  // unchanged
  // The next build releases the failed grid with the rest.
  pics::WriteBmp(dir.At("p03.bmp"), pics::Gradient(13, 8, 3));
  p.ChooseFilter(4);
  QVERIFY(p.Errors().size() == 1);
  QCOMPARE(p.FrameCount(), 5);
  QCOMPARE(p.browse.ThumbFrames[2]->pos(), QPoint(230, 10));
}

void BrowseTest::emptyFolder() {
  TempFolder dir, full;
  full.Bitmaps(4);
  Program p(full.Path());
  p.ChooseFilter(0);
  QCOMPARE(p.ui().Gauge1->Progress(), 4);
  p.browse.ChangeDirectory(dir.Path());
  p.ChooseFilter(3);  // "Ico File"
  QVERIFY(p.Errors().isEmpty());
  QCOMPARE(p.FrameCount(), 0);
  QCOMPARE(p.ui().Gauge1->MaxValue(), 0);
  QCOMPARE(p.ui().Gauge1->Progress(), 0);  // lowered to the new maximum
  QCOMPARE(p.ui().Gauge1->PercentDone(), 0);
  QCOMPARE(p.ui().Panel4->text(), QStringLiteral("一共有0张图片"));
}

void BrowseTest::hoverAndBareScrollBox() {
  TempFolder dir;
  dir.Bitmaps(8);
  Program p(dir.Path());
  p.ChooseFilter(0);
  p.MoveOver(p.browse.ThumbImages[6]);
  QCOMPARE(p.browse.Core().CurrentIndex, 7);
  const QString expected = QStringLiteral("图片位置:") + QString::fromStdString(dir.Path()) + "/p07.bmp";
  QLabel* line = p.ui().Panel4;
  QCOMPARE(line->text(), expected);
  QCOMPARE(line->palette().color(QPalette::Window), QColor(0x808080));
  QCOMPARE(line->palette().color(QPalette::WindowText), QColor(Qt::red));
  QCOMPARE(line->font().pointSize(), 10);
  // The bare scroll box, a frame's border and a caption strip change nothing.
  p.MoveOver(p.ui().SBContent);
  p.MoveOver(p.browse.ThumbFrames[2]);
  p.MoveOver(p.browse.ThumbCaptions[2]);
  QCOMPARE(p.browse.Core().CurrentIndex, 7);
  QCOMPARE(line->text(), expected);
  p.MoveOver(p.browse.ThumbImages[1]);
  QCOMPARE(p.browse.Core().CurrentIndex, 2);
  // Double-clicking a caption strip, a frame or the bare box opens nothing.
  for (QWidget* w : {static_cast<QWidget*>(p.browse.ThumbCaptions[1]), static_cast<QWidget*>(p.browse.ThumbFrames[1]),
                     static_cast<QWidget*>(p.ui().SBContent)}) {
    bool opened = false;
    p.DoubleClick(w, [&] { opened = p.view.isVisible(); });
    QVERIFY(!opened);
    QVERIFY(p.browse.isVisible());
  }
}

void BrowseTest::messageLineShowsAnOrdinaryPathWhole() {
  // A 60-character path is shown whole after its label; a much longer one keeps the label
  // and the file name and is cut in the folder part; the tooltip holds it whole.
  TempFolder dir;
  for (const std::size_t length : {std::size_t(60), std::size_t(200)}) {
    const std::string name = "holiday.bmp";
    const std::size_t pad = length - dir.Path().size() - 2 - name.size();
    std::string padding;  // ordinary words, not the narrowest letters
    while (padding.size() < pad) padding += "Summer-holidays-";
    const std::string folder = dir.At(padding.substr(0, pad));
    fs::create_directories(folder);
    pics::WriteBmp(folder + "/" + name, pics::Gradient(8, 8));
    Program p(folder);
    p.ChooseFilter(0);
    p.MoveOver(p.browse.ThumbImages[0]);
    const QString path = QString::fromStdString(folder + "/" + name);
    QCOMPARE(path.size(), qsizetype(length));
    browser::gui::MessageLine* line = p.ui().Panel4;
    QCOMPARE(line->text(), QStringLiteral("图片位置:") + path);
    QCOMPARE(line->toolTip(), line->text());
    if (length == 60) {
      QCOMPARE(line->ShownText(), line->text());
    } else {
      QVERIFY(line->ShownText() != line->text());
      QVERIFY(line->ShownText().startsWith(QStringLiteral("图片位置:/")));
      QVERIFY(line->ShownText().endsWith(QStringLiteral("/holiday.bmp")));
    }
  }
}

void BrowseTest::viewerAndSteppingAtBothEnds() {
  TempFolder dir;
  dir.Bitmaps(4);
  pics::WriteJpeg(dir.At("p05.jpg"), pics::Gradient(800, 600));  // larger than the viewer
  Program p(dir.Path());
  p.ChooseFilter(0);
  platform::qt::TImage* image = p.view.Image1();
  p.MoveOver(p.browse.ThumbImages[2]);
  p.DoubleClick(p.browse.ThumbImages[2], [&] {
    QVERIFY(p.view.isVisible());
    QVERIFY(p.view.isModal());
    QVERIFY(!p.browse.isVisible());
    QTRY_COMPARE(p.view.frameGeometry(), QRect(233, 130, 696, 480));  // outer, frame included
    QTRY_COMPARE(image->geometry(), p.view.rect());                   // the whole client area
    QCOMPARE(image->Picture().Width(), 13);
    QCOMPARE(image->PictureRect(), QRect(0, 0, 13, 8));  // natural size, top-left
    p.Key('+');
    QCOMPARE(p.browse.Core().CurrentIndex, 4);
    QCOMPARE(image->Picture().Width(), 14);
    QCOMPARE(image->Picture().Graphic()->Kind(), platform::GraphicKind::Bitmap);
    p.Key('-');
    QCOMPARE(p.browse.Core().CurrentIndex, 3);
    QCOMPARE(image->Picture().Width(), 13);
    p.Key('x');  // any other key does nothing
    QCOMPARE(p.browse.Core().CurrentIndex, 3);
    p.Key('-');
    p.Key('-');
    QCOMPARE(p.browse.Core().CurrentIndex, 1);
    p.Key('-');  // at the first file
    QCOMPARE(p.browse.Core().CurrentIndex, 1);
    QCOMPARE(image->Picture().Width(), 11);
    for (int i = 0; i < 4; ++i) p.Key('+');
    QCOMPARE(p.browse.Core().CurrentIndex, 5);
    // The JPEG step decodes it into a bitmap; it is cut off, not scaled.
    QCOMPARE(image->Picture().Graphic()->Kind(), platform::GraphicKind::Bitmap);
    QCOMPARE(image->PictureRect(), QRect(0, 0, 800, 600));
    p.Key('+');  // at the last file
    QCOMPARE(p.browse.Core().CurrentIndex, 5);
    QCOMPARE(image->Picture().Width(), 800);
    QTest::keyClick(&p.view, Qt::Key_Escape);  // does not close the viewer
    QVERIFY(p.view.isVisible());
  });
  QVERIFY(p.Errors().isEmpty());
  QVERIFY(!p.view.isVisible());
  QVERIFY(p.browse.isVisible());  // shown again on closing
  // Between showings the viewer keeps the last picture.
  QCOMPARE(image->Picture().Width(), 800);
}

void BrowseTest::steppingOntoAnIcon() {
  TempFolder dir;
  pics::WriteBmp(dir.At("a.bmp"), pics::Gradient(20, 10));
  pics::WriteIcon(dir.At("b.ico"), 32, 0x00FF00);
  Program p(dir.Path());
  p.ChooseFilter(0);
  QCOMPARE(p.browse.ThumbCaptions[1]->text(), QStringLiteral("32x32"));
  platform::qt::TImage* image = p.view.Image1();
  p.MoveOver(p.browse.ThumbImages[0]);
  p.DoubleClick(p.browse.ThumbImages[0], [&] {
    p.Key('+');
    QCOMPARE(p.browse.Core().CurrentIndex, 2);
    QCOMPARE(p.Errors().size(), 1);  // the conversion error, after the icon was shown
    QCOMPARE(image->Picture().Graphic()->Kind(), platform::GraphicKind::Icon);
    QCOMPARE(image->Picture().Width(), 32);
  });
  // A double-click shows an icon without error: that way makes no bitmap copy.
  p.MoveOver(p.browse.ThumbImages[1]);
  p.DoubleClick(p.browse.ThumbImages[1], [&] {
    QVERIFY(p.view.isVisible());
    QCOMPARE(image->Picture().Graphic()->Kind(), platform::GraphicKind::Icon);
  });
  QCOMPARE(p.Errors().size(), 1);
}

void BrowseTest::folderChangedWithoutRebuild() {
  TempFolder first, second;
  first.Bitmaps(3);
  pics::WriteBmp(second.At("p02.bmp"), pics::Gradient(40, 30));
  Program p(first.Path());
  p.ChooseFilter(0);
  p.browse.ChangeDirectory(second.Path());
  QCOMPARE(p.FrameCount(), 3);  // the grid of the last build stays
  p.MoveOver(p.browse.ThumbImages[0]);
  QCOMPARE(p.ui().Panel4->text(), QStringLiteral("图片位置:") + QString::fromStdString(second.Path()) + "/p01.bmp");
  // The new folder has no p01.bmp: the double-click fails and the viewer stays closed.
  bool opened = false;
  p.DoubleClick(p.browse.ThumbImages[0], [&] { opened = p.view.isVisible(); });
  QVERIFY(!opened);
  QCOMPARE(p.Errors().size(), 1);
  QVERIFY(p.browse.isVisible());
  // It has a p02.bmp: that other file is shown.
  p.MoveOver(p.browse.ThumbImages[1]);
  p.DoubleClick(p.browse.ThumbImages[1], [&] { QCOMPARE(p.view.Image1()->Picture().Width(), 40); });
}

void BrowseTest::chineseNamesAndFolderList() {
  TempFolder dir;
  fs::create_directories(dir.At("图片"));
  pics::WriteBmp(dir.At("图片/风景.bmp"), pics::Gradient(16, 9));
  Program p(dir.Path());
  // The folder list: the ancestors, the folder, then its subfolders; a double-click moves.
  QListWidget* folders = p.ui().DirectoryListBox1;
  QListWidgetItem* sub = folders->item(folders->count() - 1);
  QVERIFY(sub->text().endsWith(QStringLiteral("图片")));
  emit folders->itemDoubleClicked(sub);
  QCOMPARE(QString::fromStdString(p.browse.DirectoryListBox1Directory()), QString::fromStdString(dir.At("图片")));
  QCOMPARE(p.ui().FileListBox1->count(), 0);  // not linked: the file list waits for a build
  p.ChooseFilter(4);
  QVERIFY(p.Errors().isEmpty());
  QCOMPARE(p.ui().FileListBox1->item(0)->text(), QStringLiteral("风景.bmp"));
  QCOMPARE(p.browse.ThumbCaptions[0]->text(), QStringLiteral("16x9"));
  p.MoveOver(p.browse.ThumbImages[0]);
  QVERIFY(p.ui().Panel4->text().endsWith(QStringLiteral("图片/风景.bmp")));
  p.DoubleClick(p.browse.ThumbImages[0], [&] { QCOMPARE(p.view.Image1()->Picture().Width(), 16); });
}

void BrowseTest::moreThanAThousandFiles() {
  TempFolder dir;
  const std::vector<std::uint8_t> one_pixel = platform::WriteBmp(pics::Gradient(1, 1));
  constexpr int kFiles = 1010;
  for (int i = 1; i <= kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.bmp", i);
    pics::WriteBytes(dir.At(name), one_pixel);
  }
  Program p(dir.Path());
  p.ChooseFilter(4);
  QVERIFY(p.Errors().isEmpty());
  // Every file gets its thumbnail; the count and the gauge reach the end.
  QCOMPARE(p.FrameCount(), kFiles);
  QCOMPARE(p.browse.ThumbFrames[kFiles - 1]->pos(),
           QPoint(10 + 110 * ((kFiles - 1) % 6), 10 + 120 * ((kFiles - 1) / 6)));
  QCOMPARE(p.browse.ThumbCaptions[kFiles - 1]->text(), QStringLiteral("1x1"));
  QCOMPARE(p.ui().Panel4->text(), QStringLiteral("一共有1010张图片"));
  QCOMPARE(p.ui().Gauge1->MaxValue(), kFiles);
  QCOMPARE(p.ui().Gauge1->Progress(), kFiles);
  QCOMPARE(p.ui().Gauge1->PercentDone(), 100);
  QCOMPARE(p.ui().SBContent->height(), 10 + 120 * ((kFiles - 1) / 6) + 118);
  p.MoveOver(p.browse.ThumbImages[kFiles - 2]);
  QCOMPARE(p.browse.Core().CurrentIndex, kFiles - 1);
  p.DoubleClick(p.browse.ThumbImages[kFiles - 2], [&] {
    p.Key('+');
    QCOMPARE(p.browse.Core().CurrentIndex, kFiles);
    p.Key('+');
    QCOMPARE(p.browse.Core().CurrentIndex, kFiles);
  });
  QVERIFY(p.Errors().isEmpty());
}

// Esc leaves from whichever control has the focus (none of them takes the key).
void BrowseTest::escapeLeavesFromEveryControl_data() {
  QTest::addColumn<QString>("control");
  for (const char* name : {"DriveComboBox1", "DirectoryListBox1", "FilterComboBox1", "FileListBox1", "SB", "BitBtn1"})
    QTest::newRow(name) << QString::fromLatin1(name);
}

void BrowseTest::escapeLeavesFromEveryControl() {
  QFETCH(QString, control);
  TempFolder dir;
  Program p(dir.Path());
  p.browse.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&p.browse));
  auto* w = p.browse.findChild<QWidget*>(control);
  QVERIFY(w);
  w->setFocus();
  QTRY_VERIFY(w->hasFocus());
  QTest::keyClick(w, Qt::Key_Escape);
  QTRY_VERIFY(!p.browse.isVisible());
}

// With the drive or the filter list dropped down, the first Esc closes the list alone and
// starts nothing (the quit button is not pressed); the next Esc leaves.
void BrowseTest::escapeClosesAnOpenListFirst_data() {
  QTest::addColumn<QString>("combo");
  QTest::newRow("drive") << QStringLiteral("DriveComboBox1");
  QTest::newRow("filter") << QStringLiteral("FilterComboBox1");
}

void BrowseTest::escapeClosesAnOpenListFirst() {
  QFETCH(QString, combo);
  TempFolder dir;
  Program p(dir.Path());
  p.browse.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&p.browse));
  auto* box = p.browse.findChild<QComboBox*>(combo);
  QVERIFY(box);
  box->setFocus();
  box->showPopup();
  QWidget* list = box->view()->window();
  QTRY_VERIFY(list->isVisible());
  QTRY_VERIFY(QApplication::focusWidget() == box->view());
  QTest::keyClick(box->view(), Qt::Key_Escape);
  QTRY_VERIFY(!list->isVisible());
  QVERIFY(!p.ui().BitBtn1->isDown());  // an animated click would be under way
  QVERIFY(p.browse.isVisible());
  QCOMPARE(box->currentIndex(), 0);
  QTRY_VERIFY(box->hasFocus());
  QTest::keyClick(box, Qt::Key_Escape);
  QTRY_VERIFY(!p.browse.isVisible());
}

// A build holds the event loop, but the window paints meanwhile: the new file list, each
// thumbnail once placed, never an empty frame (one at the origin would cover the first
// thumbnail). Nothing else runs: a key and a queued call posted before the build wait
// for its end.
void BrowseTest::windowPaintsDuringABuild() {
  TempFolder dir;
  dir.Bitmaps(3);
  Program p(dir.Path());
  QVERIFY(QTest::qWaitForWindowExposed(&p.browse));
  QCoreApplication::sendPostedEvents();
  PaintLog log(&p.browse);
  bool queued_ran = false;
  QTimer::singleShot(0, &p.browse, [&] { queued_ran = true; });
  QCoreApplication::postEvent(&p.browse, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  log.on = true;
  p.ChooseFilter(4);
  log.on = false;
  QCOMPARE(p.FrameCount(), 3);
  QVERIFY(log.painted.contains(p.ui().FileListBox1->viewport()));
  QVERIFY(log.painted.contains(p.browse.ThumbImages[0]));
  QCOMPARE(log.empty_thumbnails, 0);
  QVERIFY(!queued_ran);
  QVERIFY(p.browse.isVisible());
  QTRY_VERIFY(queued_ran);  // they were only waiting
  QTRY_VERIFY(!p.browse.isVisible());
}

// Every control Tab reaches shows when it has the focus, the grid by a focus rectangle
// inside the part of it that shows; the viewer has none.
void BrowseTest::focusedControlsShowIt() {
  TempFolder dir;
  dir.Bitmaps(14);
  Program p(dir.Path());
  p.ChooseFilter(0);
  p.browse.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&p.browse));
  const QList<QWidget*> stops = pics::TabStops(p.browse);
  QCOMPARE(stops.size(), 6);
  for (QWidget* w : stops) {
    const pics::FocusShots shots = pics::ShootFocus(*w);
    QVERIFY2(shots.with != shots.without, qPrintable(w->objectName()));
  }
  // The grid's rectangle: on its edges as the panel shows them, over the thumbnails.
  const pics::FocusShots grid = pics::ShootFocus(*p.ui().SB);
  const QRect shown = pics::ShownRect(*p.ui().SB);
  QCOMPARE(shown.topLeft(), p.ui().Panel2->geometry().topLeft());
  int changed_left = 0, changed_inside = 0;
  for (int y = 0; y < grid.with.height(); ++y) {
    changed_left += grid.with.pixel(1, y) != grid.without.pixel(1, y);
    changed_inside += grid.with.pixel(60, y) != grid.without.pixel(60, y);
  }
  QVERIFY2(changed_left > grid.with.height() / 2, qPrintable(QString::number(changed_left)));
  QVERIFY(changed_inside <= 4);  // the column crosses the top and bottom edges only
  QCOMPARE(pics::TabStops(p.view).size(), 0);
}

// The list is read again only when its folder or mask changes, so a file removed after a
// build is still listed at the next build with the same filter: that build stops there.
void BrowseTest::fileVanishedSinceTheListWasRead() {
  TempFolder dir;
  dir.Bitmaps(4);
  Program p(dir.Path());
  p.ChooseFilter(0);
  QCOMPARE(p.FrameCount(), 4);
  QVERIFY(p.Errors().isEmpty());
  fs::remove(dir.At("p02.bmp"));
  p.DoubleClickDrive();
  QTRY_COMPARE(p.Errors().size(), 1);
  QVERIFY2(p.Errors().front().contains(QStringLiteral("p02.bmp")), qPrintable(p.Errors().front()));
  QCOMPARE(p.FrameCount(), 2);
  QCOMPARE(p.browse.ThumbFrames[0]->pos(), QPoint(10, 10));
  QCOMPARE(p.browse.ThumbFrames[1]->pos(), QPoint(0, 0));
  QCOMPARE(p.browse.ThumbFrames.size(), 2u);
  QCOMPARE(p.ui().Gauge1->Progress(), 2);
  QCOMPARE(p.ui().Panel4->text(), QStringLiteral("一共有4张图片"));  // from the first build
}

// Metafiles whose drawing is text alone, black on white: an EMF's EXTTEXTOUTW in Sans
// Serif and a WMF's TEXTOUT in a face that no system has, drawn in its stand-in.
void WriteTextMetafiles(const TempFolder& dir) {
  platform::test_support::EmfBuilder e;
  std::vector<std::uint8_t> font;
  for (std::uint32_t v : {1u, std::uint32_t(-300), 0u, 0u, 0u, 700u, 0u, 0u, 0u, 0u}) platform::PutLe32(font, v);
  for (char16_t c : u"Sans Serif") platform::PutLe16(font, c);
  font.resize(8 + 20 + 64, 0);
  e.Raw(pics::Emf::ExtCreateFontIndirectW, font);  // into slot 1
  e.Record(pics::Emf::SelectObject, {1});
  e.Record(pics::Emf::SetBkMode, {1});  // transparent background
  e.Record(pics::Emf::ExtTextOutW,
           {0, 0, 0, 0, 1, 0, 0, 100, 300, 2, 76, 0, 0, 0, 0, 0, 0, 0x00670048});  // "Hg" at (100, 300)
  pics::WriteBytes(dir.At("text.emf"), e.Finish(0, 0, 10000, 10000));

  platform::test_support::WmfBuilder w;
  std::vector<std::uint8_t> face;
  for (int v : {-40, 0, 0, 0, 400}) platform::PutLe16(face, unsigned(v) & 0xFFFF);
  for (int i = 0; i < 8; ++i) face.push_back(0);
  for (char c : std::string("No Such Face 7")) face.push_back(std::uint8_t(c));
  face.resize(18 + 32, 0);
  w.Raw(pics::Wmf::CreateFontIndirect, face);  // into slot 0
  w.Record(pics::Wmf::SelectObject, {0});
  w.Record(pics::Wmf::TextOut, {4, 'T' | ('e' << 8), 'x' | ('t' << 8), 30, 10});  // "Text" at (10, 30)
  pics::WriteBytes(dir.At("text.wmf"), w.Finish(0, 0, 100, 100, 96));
}

// thumbrack-cli on the external test folders, and on a folder of metafiles with text made
// here, writes, file for file, the picture that the grid's image control puts on the
// screen, and stops at the same file.
void BrowseTest::cliWritesWhatTheGridShows() {
  TempFolder text;
  WriteTextMetafiles(text);
  const struct {
    std::string folder;
    const char* mask;
  } folders[] = {{"jpeg", "*.bmp;*.jpg;*.jpeg;*.ico"},
                 {"ico", "*.ico"},
                 {"bmpsuite/g", "*.bmp"},
                 {"metafile", "*.wmf;*.emf"},
                 {text.Path(), "*.wmf;*.emf"}};
  int compared = 0;
  for (const auto& f : folders) {
    const fs::path folder = fs::path(PICTURESUITE_TESTDATA) / f.folder;  // the made folder's path is absolute
    if (!fs::is_directory(folder)) {
      qInfo("skipped %s: not present", qPrintable(QString::fromStdString(folder.string())));
      continue;
    }
    TempFolder out;
    const std::string cmd = std::string("'") + THUMBRACK_CLI + "' '" + folder.string() + "' '" + out.Path() + "' '" +
                            f.mask + "' >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    Program p(folder.string());
    p.browse.SetFileListMask(f.mask);
    p.DoubleClickDrive();
    // Both stop at the first file that fails, or neither does.
    QCOMPARE(WEXITSTATUS(status), p.Errors().isEmpty() ? 0 : 1);
    int placed = 0;
    for (std::size_t i = 0; i < p.browse.ThumbImages.size(); ++i) {
      if (p.browse.ThumbCaptions[i]->text().isEmpty()) continue;  // the failing file's empty slot
      ++placed;
      const std::string name = p.browse.FileListBox1().Items()[i];
      const platform::TBitmap written = platform::LoadBmpFile(out.At(name + ".bmp"));
      QCOMPARE(written.Width(), 98);
      QCOMPARE(written.PixelFormat(), platform::TPixelFormat::pf24bit);
      const QImage shown = p.browse.ThumbImages[i]->grab().toImage().convertToFormat(QImage::Format_RGB32);
      QCOMPARE(shown.size(), QSize(98, 98));
      for (int y = 0; y < 98; ++y)
        for (int x = 0; x < 98; ++x) {
          const platform::TColor c = written.GetPixel(x, y);
          if (shown.pixel(x, y) != qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF))
            QFAIL(qPrintable(QString("%1 differs at %2,%3").arg(QString::fromStdString(name)).arg(x).arg(y)));
        }
    }
    QCOMPARE(int(std::distance(fs::directory_iterator(out.Path()), fs::directory_iterator())), placed);
    if (f.folder == text.Path()) {
      // The text is there: each thumbnail has dark pixels.
      QCOMPARE(placed, 2);
      for (const char* name : {"text.emf.bmp", "text.wmf.bmp"}) {
        const platform::TBitmap written = platform::LoadBmpFile(out.At(name));
        int dark = 0;
        for (int y = 0; y < 98; ++y)
          for (int x = 0; x < 98; ++x) dark += (written.GetPixel(x, y) & 0xFF) < 128;
        QVERIFY2(dark > 20, name);
      }
    }
    compared += placed;
  }
  qInfo("%d thumbnails compared", compared);
  if (compared == 0) QSKIP("no external test pictures");
}

int main(int argc, char** argv) {
  platform::qt::Application app(argc, argv);  // the programs' start-up
  BrowseTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "browse1_test.moc"
