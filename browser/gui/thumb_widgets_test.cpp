// The browser's own controls alone, under the offscreen platform: the message line's
// elision, the folder list from the keyboard, and the gauge's percentage.
#include "browser/gui/thumb_widgets.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QtTest>

using browser::gui::ContrastingTextColor;
using browser::gui::ElideMessage;
using browser::gui::FolderListBox;
using browser::gui::MessageLine;
using browser::gui::TGauge;

namespace {

const QString kLabel = QStringLiteral("图片位置:");

// Weighted brightness from 0 to 255. Pure blue gives 114 * 255 / 1000 = 29 and white 255, so white
// text is easy to tell from either gauge colour.
int Luminance(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

}  // namespace

// Qt Test runs the private slots in turn; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class ThumbWidgetsTest : public QObject {
  Q_OBJECT
 private slots:
  void elisionKeepsTheLabelAndTheFileName_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("keeps_ends");  // the label and "/name" stay whole
    const QString deep = QStringLiteral("/home/someone/pictures/holidays/2019/summer/the-long-trip/day-three");
    const QString path = kLabel + deep + QStringLiteral("/beach.bmp");
    QTest::newRow("fits") << path << 10000 << true << true;
    QTest::newRow("long path") << path << 260 << false << true;
    QTest::newRow("narrow") << path << 150 << false << true;
    QTest::newRow("chinese folders") << kLabel + QStringLiteral("/图片/风景/二零一九年夏天/海边/第三天/风景.bmp") << 200
                                     << false << true;
    // Has a folder to cut, but the 80 letters of the name alone exceed 200 pixels, so the fallback
    // cuts the name too.
    QTest::newRow("label and name too wide")
        << kLabel + QStringLiteral("/a/") + QString(80, QLatin1Char('n')) << 200 << false << false;
    // With a single '/', first and last are the same position and the path branch is not taken.
    QTest::newRow("file at the root") << kLabel + QStringLiteral("/") + QString(80, QLatin1Char('r')) << 200 << false
                                      << false;
    QTest::newRow("no path") << QStringLiteral("一共有1002张图片") << 40 << false << false;
  }

  // Checks properties of the result rather than fixed strings, because where the cut falls depends
  // on the font in use.
  void elisionKeepsTheLabelAndTheFileName() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, whole);
    QFETCH(bool, keeps_ends);
    const QFontMetrics metrics(QApplication::font());
    const QString shown = ElideMessage(text, metrics, width);
    QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
    if (whole) {
      QCOMPARE(shown, text);
      return;
    }
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    if (!keeps_ends) return;
    const QString head = text.left(text.indexOf(QLatin1Char('/')) + 1);
    const QString tail = text.mid(text.lastIndexOf(QLatin1Char('/')));
    QVERIFY2(shown.startsWith(head) && shown.endsWith(tail), qPrintable(shown));
    // As much of the folder as fits, from both of its ends.
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    QVERIFY(text.startsWith(shown.left(cut)));
    QVERIFY(text.endsWith(shown.mid(cut + 1)));
    // Moves the next character of the text in front of the ellipsis: "a…f" from "abcdef" becomes
    // "ab…f". If that still fitted, the search would have stopped too early.
    const QString one_more = text.left(cut + 1) + shown.mid(cut);
    QVERIFY2(metrics.horizontalAdvance(one_more) > width || shown.size() - 1 == text.size(), qPrintable(one_more));
  }

  // ShownText works from the current size, so resizing is enough and the label need not be shown.
  void messageLineShowsWhatFitsAndKeepsTheWholeText() {
    MessageLine line;
    line.setFrameStyle(QFrame::Panel | QFrame::Raised);
    line.resize(300, 23);
    const QString text = kLabel + QStringLiteral("/tmp/pics/a/rather/deep/folder/of/holiday/pictures/2019/b.bmp");
    line.setText(text);
    QCOMPARE(line.text(), text);
    QVERIFY(line.ShownText().startsWith(kLabel + QLatin1Char('/')));
    QVERIFY(line.ShownText().endsWith(QStringLiteral("/b.bmp")));
    QVERIFY(line.ShownText() != text);
    line.resize(2000, 23);
    QCOMPARE(line.ShownText(), text);
  }

  void folderListFromTheKeyboard() {
    FolderListBox list;
    // As the form fills it: the ancestors, the folder, its subfolders, indented.
    for (const char* line : {"/", "  tmp", "    pics", "      alpha", "      beta", "      Bravo", "      gamma"})
      list.addItem(QString::fromUtf8(line));
    // Rows count from 0, so this is "pics"; "alpha" is 3, "beta" 4, "Bravo" 5 and "gamma" 6.
    list.setCurrentRow(2);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy opened(&list, &FolderListBox::Opened);
    // The list's clock is the test's: the letters of a step come at one moment, and the
    // pause before a step is exactly what the step says.
    qint64 now = 1000;
    list.SetTypingClock([&now] { return now; });
    const qint64 burst = QApplication::keyboardInputInterval();  // the longest pause within a burst
    // Each step starts from the row the previous one left. The first three "b" steps go 2 to 4, 4
    // to 5, then wrap to 4. In "br", "b" finds row 4 and "br" moves on to 5. "x" matches nothing
    // and stays. A pause of exactly burst still joins "b" and "r", while burst + 1 leaves a lone
    // "r" with no match.
    struct Step {
      qint64 pause;  // milliseconds before the keys
      const char* keys;
      int row;  // the current line after them
    };
    // Letters of one burst add up; a pause starts again; the same letter again steps on.
    const Step steps[] = {{burst + 1, "b", 4}, {burst + 1, "b", 5},  {burst + 1, "b", 4},  {burst + 1, "g", 6},
                          {burst + 1, "a", 3}, {burst + 1, "br", 5}, {burst + 1, "pi", 2}, {burst + 1, "x", 2},
                          {burst + 1, "b", 4}, {burst, "r", 5},      {burst + 1, "g", 6},  {burst + 1, "r", 6},
                          {burst + 1, "a", 3}, {0, "l", 3},          {burst + 1, "l", 3},  {burst + 1, "T", 1}};
    for (const Step& s : steps) {
      // The clock moves just here, so all keys of one step carry the same time.
      now += s.pause;
      QTest::keyClicks(&list, QString::fromLatin1(s.keys));
      QVERIFY2(list.currentRow() == s.row, qPrintable(QStringLiteral("'%1' after %2 ms: line %3")
                                                          .arg(QString::fromLatin1(s.keys))
                                                          .arg(s.pause)
                                                          .arg(list.currentRow())));
    }
    QCOMPARE(opened.count(), 0);
    // The last step, "T", left row 1 current, so both Enter keys must report item 1.
    QTest::keyClick(&list, Qt::Key_Return);
    QTest::keyClick(&list, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(opened.count(), 2);
    for (const QList<QVariant>& signal : opened) QCOMPARE(signal.at(0).value<QListWidgetItem*>(), list.item(1));
    // Emitted by hand to check the constructor's signal forwarding without a real mouse.
    emit list.itemDoubleClicked(list.item(3));
    QCOMPARE(opened.count(), 3);
    QCOMPARE(opened.at(2).at(0).value<QListWidgetItem*>(), list.item(3));
  }

  void contrastingTextColour_data() {
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::newRow("blue") << QColor(Qt::blue) << QColor(Qt::white);
    QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
    // Mid-gray has a luminance of about 0.216, not 0.5. The choice flips near 0.179, where both
    // contrasts are equal, so black wins here; dark red, at about 0.046, gets white.
    QTest::newRow("gray") << QColor(0x80, 0x80, 0x80) << QColor(Qt::black);
    QTest::newRow("info") << QColor(255, 255, 225) << QColor(Qt::black);
    QTest::newRow("yellow") << QColor(Qt::yellow) << QColor(Qt::black);
    QTest::newRow("red") << QColor(Qt::red) << QColor(Qt::black);
    QTest::newRow("dark red") << QColor(0x80, 0, 0) << QColor(Qt::white);
  }

  void contrastingTextColour() {
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    QCOMPARE(ContrastingTextColor(background), text);
  }

  void gaugeTextStandsOutOnBothParts() {
    // 50 %: the text straddles the edge between the blue part and the black one.
    TGauge gauge;
    gauge.resize(200, 25);
    gauge.SetForeColor(Qt::blue);
    gauge.SetBackColor(Qt::black);
    gauge.SetMaxValue(2);
    gauge.SetProgress(1);
    QCOMPARE(gauge.PercentDone(), 50);
    // grab() renders the widget without its being shown on screen.
    const QImage shot = gauge.grab().toImage();
    const int edge = shot.width() / 2;
    int bright_on_blue = 0, bright_on_black = 0;
    // Both fills lie far below 160, so the pixels counted belong to the text; finding some on each
    // side proves it is light on both parts.
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (Luminance(shot.pixel(x, y)) > 160) ++(x < edge ? bright_on_blue : bright_on_black);
    QVERIFY2(
        bright_on_blue > 5 && bright_on_black > 5,
        qPrintable(QStringLiteral("%1 bright pixels on blue, %2 on black").arg(bright_on_blue).arg(bright_on_black)));
    // These points near the top corners lie clear of the centred text and show the plain fills.
    QCOMPARE(shot.pixel(2, 2), qRgb(0, 0, 255));
    QCOMPARE(shot.pixel(shot.width() - 3, 2), qRgb(0, 0, 0));
  }
};

// Supplies the main function with a QApplication, which the widgets and font metrics above need
// before any slot runs.
QTEST_MAIN(ThumbWidgetsTest)
#include "thumb_widgets_test.moc"
