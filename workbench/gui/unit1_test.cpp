// Warpkit's real form under the offscreen platform: the stored layout and menu, commands
// reaching their handlers through menu items, tool buttons and keys, the dialog seam's
// answers, and Image1 drawn where the core places it.
#include "workbench/gui/unit1.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/timage.h"
#include "platform/testing/focus_indicator.h"

using platform::TBitmap;
using platform::TPixelFormat;
using platform::qt::DialogSeam;
using platform::qt::MessageKind;
using platform::qt::ScopedDialogSeam;
using workbench::gui::TForm1;

namespace {

// w×h 24-bit picture whose pixels encode x and y.
TBitmap Pattern(int w, int h) {
  // In the 5×3 picture the colours differ from pixel to pixel: red runs from 5 to 125 and green
  // from 7 to 87. Past x = 8 or y = 6 the formula exceeds 255 (x = 9 gives 275), so tests with
  // bigger pictures take their expected colour from Pattern itself, not from the formula.
  TBitmap bmp(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp.SetPixel(x, y, platform::RGB(30 * x + 5, 40 * y + 7, 99));
  return bmp;
}

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Digits removed: read-outs carry timings that differ between runs.
QString WithoutDigits(const std::string& s) {
  // The minus sign goes along with the digits, so "执行时间为：15毫秒" becomes "执行时间为：毫秒". Texts compared
  // this way must agree in wording only; a difference in a number goes unnoticed.
  return QString::fromStdString(s).remove(QRegularExpression(QStringLiteral("[0-9-]")));
}

}  // namespace

// Qt Test runs the private slots one by one on a single object. The tests share the temporary
// directory and the small picture in it, but build their own form, so no window or core state
// passes from one test to the next.
class FormTest : public QObject {
  Q_OBJECT
 private:
  // Deleted with its contents when the test object goes. The files stay for the whole run, so a
  // test that writes one needs a name that no other test relies on.
  QTemporaryDir dir_;
  // Set by initTestCase; empty before that.
  std::filesystem::path bmp5x3_;

  // Only joins the name to the directory; nothing is created on disk.
  std::filesystem::path File(const char* name) const { return std::filesystem::path(dir_.path().toStdString()) / name; }

  // Stops the whole run when the name is missing, so callers may use the result without a null
  // check.
  static QAction* Action(TForm1& form, const char* name) {
    auto* a = form.findChild<QAction*>(QString::fromLatin1(name));
    if (!a) qFatal("no action %s", name);
    return a;
  }

  // Image1's placement in the core's coordinates (the client area under the menu bar).
  static QRect Placement(TForm1& form) {
    // Undoes the sum in PlaceImage1, which adds ClientOrigin and takes off the central widget's
    // position. Mapping to the form puts that position back and the subtraction removes the
    // origin, so the result should equal the core's image1.
    const QPoint p = form.Image1()->mapTo(&form, QPoint(0, 0)) - form.ClientOrigin();
    return QRect(p, form.Image1()->size());
  }
  static QRect CoreRect(TForm1& form) {
    const auto& r = form.Core().image1;
    return QRect(r.left, r.top, r.width, r.height);
  }

  // Opens `file` through the seam, by the menu item.
  static void Open(TForm1& form, DialogSeam& seam, const std::filesystem::path& file) {
    // The path is captured by value, as the function outlives this statement. trigger() returns
    // only after the command has finished, so the answer can be withdrawn two lines below, and a
    // later open is not answered with this file by accident.
    seam.open_file_name = [file](const QString&, const QString&) { return std::optional<QString>(Q(file)); };
    Action(form, "N19")->trigger();
    seam.open_file_name = nullptr;
  }

 private slots:
  // Qt Test calls a slot of this name once, before the first test, which is why the tests can
  // count on the picture being there.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    bmp5x3_ = File("p5x3.bmp");
    Pattern(5, 3).SaveToFile(bmp5x3_);
  }

  // Every control Tab reaches (the tool bar's buttons) shows when it has the focus.
  void focusedControlsShowIt() {
    TForm1 form;
    form.show();
    form.activateWindow();
    // A widget gets the keyboard focus only in an active window; without this wait the two shots
    // could both show the unfocused look.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QList<QWidget*> stops = platform::test_support::TabStops(form);
    // With an empty list the loop below would check nothing and the test would pass.
    QVERIFY(!stops.isEmpty());
    for (QWidget* w : stops) {
      const platform::test_support::FocusShots shots = platform::test_support::ShootFocus(*w);
      // Compares the control drawn with and without the focus; identical pictures mean a keyboard
      // user could not see where the focus is.
      QVERIFY2(shots.with != shots.without, qPrintable(w->objectName()));
    }
  }

  void storedLayout() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Form1"));
    // Outer geometry, frame included (the offscreen platform has a 2-pixel frame).
    QTRY_COMPARE(form.frameGeometry(), QRect(222, 197, 696, 482));
    auto* toolbar = form.findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    QVERIFY(toolbar);
    QCOMPARE(toolbar->height(), 29);
    // ClientOrigin is worked out from the menu bar's lower edge. Image1's placement counts from
    // there, so the tool bar has to begin on exactly that row.
    QCOMPARE(toolbar->geometry().top(), form.ClientOrigin().y());
    auto* status = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
    QVERIFY(status);
    QCOMPARE(status->height(), 19);
    QCOMPARE(status->currentMessage(), QString());
    for (const char* name : {"ToolButton1", "ToolButton2"}) {
      auto* b = form.findChild<QToolButton*>(QString::fromLatin1(name));
      QVERIFY2(b && !b->icon().isNull(), name);
      QCOMPARE(b->iconSize(), QSize(16, 16));
    }
    // At start the picture is empty and Image1 has shrunk to 0 × 0 in its stored place.
    QCOMPARE(Placement(form), QRect(256, 72, 0, 0));
    // The line above fixes the numbers; this one ties the widget to the core, which owns the
    // placement.
    QCOMPARE(Placement(form), CoreRect(form));
  }

  void everyMenuCaptionInItsPlace() {
    TForm1 form;
    struct Item {
      const char* name;
      const char* parent;  // menu holding it; nullptr = the menu bar
      const char* caption;
    };
    // A row names either a submenu or a plain command. A parent is itself a menu in the table, so
    // the rows together describe the tree: method1 sits in N901, which sits in N2.
    const Item items[] = {
        {"N1", nullptr, "打开和保存"},     {"N19", "N1", "打开图象"},
        {"N20", "N1", "保存图象"},         {"N3", "N1", "还原"},
        {"N2", nullptr, "图象的几何变换"}, {"N901", "N2", "90度旋转"},
        {"method1", "N901", "方法一"},     {"method2", "N901", "方法二"},
        {"method3", "N901", "方法三"},     {"Rotateangle", "N2", "任意角度旋转"},
        {"N4", "N2", "缩小和放大"},        {"ZoomIn", "N4", "缩小"},
        {"ZoomOut", "N4", "放大"},         {"twist", "N2", "图象的扭曲"},
        {"Wrap", "N2", "图象的波浪效果"},  {"N7", "N2", "图象的镜像"},
        {"N8", "N7", "水平镜像"},          {"N9", "N7", "竖直镜像"},
        {"N10", "N7", "对称镜像"},         {"Tilt", "N2", "远视图"},
        {"N14", "N2", "图象的平移"},       {"cut", "N2", "剪裁"},
    };
    auto* bar = form.findChild<QMenuBar*>(QStringLiteral("MainMenu1"));
    QVERIFY(bar);
    QList<QAction*> expected_order[2];
    for (const Item& it : items) {
      const QString name = QString::fromLatin1(it.name);
      QAction* action = nullptr;
      // Menus are tried first because a submenu appears in its parent as its menuAction(), and
      // that action carries the caption.
      if (auto* menu = form.findChild<QMenu*>(name))
        action = menu->menuAction();
      else
        action = form.findChild<QAction*>(name);
      QVERIFY2(action, it.name);
      QCOMPARE(action->text(), QString::fromUtf8(it.caption));
      // actions() lists direct entries only, so an item placed one level too deep or too high
      // fails. The order among the entries is not compared.
      const QList<QAction*> siblings =
          it.parent ? form.findChild<QMenu*>(QString::fromLatin1(it.parent))->actions() : bar->actions();
      QVERIFY2(siblings.contains(action), it.name);
    }
    QCOMPARE(bar->actions().size(), 2);
    // The loop finds missing entries; the counts find surplus ones. The table gives N2 nine direct
    // children: N901, Rotateangle, N4, twist, Wrap, N7, Tilt, N14 and cut.
    QCOMPARE(form.findChild<QMenu*>(QStringLiteral("N2"))->actions().size(), 9);
    QCOMPARE(Action(form, "N19")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(Action(form, "N20")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
  }

  void openThroughMenuButtonAndKeyThenMethodOne() {
    DialogSeam seam;
    // The seam is declared before its installer and the form, so it is destroyed after both and
    // its functions stay valid as long as the form can ask them.
    ScopedDialogSeam installed(seam);
    TForm1 form;
    form.show();
    // The shortcut pressed further down is delivered only to an active window.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    int asked = 0;
    QString filter;
    seam.open_file_name = [&](const QString&, const QString& f) {
      ++asked;
      filter = f;
      return std::optional<QString>(Q(bmp5x3_));
    };
    Action(form, "N19")->trigger();
    QCOMPARE(asked, 1);
    // The form passes "*.bmp|*.bmp"; the seam receives the filter already rewritten in Qt's
    // "description (pattern)" form.
    QCOMPARE(filter, QStringLiteral("*.bmp (*.bmp)"));
    QCOMPARE(form.Core().picture.Width(), 5);
    // Centred on the outer size: 696/2 − 5/2, 482/2 − 3/2.
    QCOMPARE(Placement(form), QRect(346, 240, 5, 3));
    const QImage shot = form.Image1()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const TBitmap expected = Pattern(5, 3);
    // The control is as large as the picture, so stretching is one to one. The bottom right pixel
    // has red 30·4+5 = 125, green 40·2+7 = 87 and the constant blue 99; a swapped axis or colour
    // channel would show here.
    QCOMPARE(shot.pixel(4, 2),
             qRgb(platform::GetRValue(expected.GetPixel(4, 2)), platform::GetGValue(expected.GetPixel(4, 2)), 99));

    form.findChild<QToolButton*>(QStringLiteral("ToolButton1"))->click();
    // The count must rise by exactly one per click or key press; a handler connected twice would
    // ask twice.
    QCOMPARE(asked, 2);
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(asked, 3);
    QVERIFY(seam.messages.empty());

    Action(form, "method1")->trigger();
    const QString title = form.windowTitle();
    // The caption carries the measured time, which differs between runs, so only the text around
    // the number is fixed.
    QVERIFY2(title.startsWith(QStringLiteral("执行时间为：")) && title.endsWith(QStringLiteral("毫秒")),
             qPrintable(title));
    QCOMPARE(title, QString::fromStdString(form.Core().caption));
    QCOMPARE(Placement(form), QRect(346, 240, 3, 5));  // turned in place, not re-centred
  }

  void saveThroughButtonAndKeyAppendsBmp() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Open(form, seam, bmp5x3_);
    // Captured by reference below, so assigning a new path changes what the next save dialog
    // answers.
    std::filesystem::path answer;
    QString filter;
    seam.save_file_name = [&](const QString&, const QString& f) {
      filter = f;
      return std::optional<QString>(Q(answer));
    };
    // Given without an extension; the file is then read back as photo.bmp.
    answer = File("photo");
    form.findChild<QToolButton*>(QStringLiteral("ToolButton2"))->click();
    QCOMPARE(filter, QStringLiteral("*.bmp (*.bmp)"));
    TBitmap back;
    back.LoadFromFile(File("photo.bmp"));
    // Compares with a freshly made pattern, which covers opening and saving together.
    QVERIFY(back.SameColours(Pattern(5, 3)));

    // The extension is added even when the name already has it, so this answer gives
    // photo.bmp.bmp.
    answer = File("photo.bmp");
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(std::filesystem::exists(File("photo.bmp.bmp")));

    seam.save_file_name = nullptr;  // cancelled: nothing written
    Action(form, "N20")->trigger();
    QVERIFY(seam.messages.empty());
  }

  void cancelledOpenBeforeAnyPictureCentresTheEmptyControl() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    TForm1 form;
    // No open_file_name is set, which counts as a cancelled dialog. The core's handler runs all
    // the same, with an unconfirmed answer, and moves the empty control from (256, 72) to the
    // middle: 696/2 = 348, 482/2 = 241.
    Action(form, "N19")->trigger();
    QCOMPARE(Placement(form), QRect(348, 241, 0, 0));
    QCOMPARE(Placement(form), CoreRect(form));
  }

  void resizedWindowCentresOnItsNewSize() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    TForm1 form;
    form.show();
    form.resize(800, 600);
    Open(form, seam, bmp5x3_);
    // The outer size counts the frame (the offscreen platform draws a 2-pixel one).
    const QSize outer = form.frameGeometry().size();
    // resize() sets the size without the frame, so the outer size read by the command can only be
    // equal or larger.
    QVERIFY(outer.width() >= 800 && outer.height() >= 600);
    // Whole-number halves, as in the core: 5/2 gives 2 and 3/2 gives 1. The comparison is retried
    // while the layout settles.
    QTRY_COMPARE(Placement(form), QRect(outer.width() / 2 - 2, outer.height() / 2 - 1, 5, 3));
  }

  void pictureLargerThanTheWindowIsCutOffAtTheLeftAndTop() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    const auto big = File("big.bmp");
    Pattern(900, 700).SaveToFile(big);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Open(form, seam, big);
    // The corner lies at (−102, −109): a picture larger than the window stays centred and keeps
    // its full size; it is neither shrunk nor moved to the edge.
    QCOMPARE(Placement(form), QRect(348 - 450, 241 - 350, 900, 700));
    // The window's pixel just under the tool bar shows the picture pixel at that place.
    const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Row 40 of the client area lies 11 rows below the top edge of the image area, since the tool
    // bar takes the first 29.
    const QPoint at = form.ClientOrigin() + QPoint(10, 40);
    // Window point minus the picture's corner: 10 + 102 = 112 and 40 + 109 = 149.
    const platform::TColor c = Pattern(900, 700).GetPixel(10 + 450 - 348, 40 + 350 - 241);
    QCOMPARE(shot.pixel(at), qRgb(platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c)));
  }

  void refusedFileShowsTheErrorBoxAndChangesNothing() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    TForm1 form;
    Open(form, seam, bmp5x3_);
    const QRect before = Placement(form);
    const auto bad = File("not-a-picture.bmp");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the form opens the file.
    std::ofstream(bad) << "this is text";
    Open(form, seam, bad);
    QCOMPARE(seam.messages.size(), size_t(1));
    QCOMPARE(seam.messages[0].kind, MessageKind::Error);
    QCOMPARE(seam.messages[0].caption, QStringLiteral("workbench_gui_tests"));
    QVERIFY(!seam.messages[0].text.isEmpty());
    // The form redraws after a failed command too, so an unchanged placement shows that the core
    // kept its state.
    QCOMPARE(Placement(form), before);
    QCOMPARE(form.Core().picture.Width(), 5);
  }

  void rotationAsksThroughTheInputBoxAndClearsTheHourglass() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    TForm1 form;
    Open(form, seam, bmp5x3_);
    QString title, prompt, default_text;
    bool busy_while_asked = false;
    // Changed later in the test; the seam function captures it by reference and returns whatever
    // it holds at that moment.
    std::optional<QString> typed = QStringLiteral("abc");
    seam.input_box = [&](const QString& t, const QString& p, const QString& d) {
      title = t;
      prompt = p;
      default_text = d;
      // Shows that the hourglass is already on when the question appears, so the error case below
      // starts with a cursor to clear.
      busy_while_asked = QGuiApplication::overrideCursor() != nullptr;
      return typed;
    };
    Action(form, "Rotateangle")->trigger();
    QCOMPARE(title, QStringLiteral("旋转位图"));
    QCOMPARE(prompt, QStringLiteral("请输入旋转角度"));
    QCOMPARE(default_text, QStringLiteral("90"));
    QVERIFY(busy_while_asked);
    QCOMPARE(seam.messages.size(), size_t(1));  // not a number: the error box
    QCOMPARE(seam.messages[0].kind, MessageKind::Error);
    // The failed conversion leaves the handler by an exception. The cursor is still cleared,
    // because Command resets it once the outermost command ends.
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(form.Core().picture.Width(), 5);

    typed = std::nullopt;  // Cancel: the default 90
    Action(form, "Rotateangle")->trigger();
    QCOMPARE(form.Core().picture.Width(), 5);  // max(5, 3) square
    QCOMPARE(form.Core().picture.Height(), 5);
    // Centred again for the new size: 348 − 5/2 = 346 and 241 − 5/2 = 239.
    QCOMPARE(Placement(form), QRect(346, 239, 5, 5));
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  void commandChosenDuringTheRotationRunsInsideIt() {
    DialogSeam seam;
    ScopedDialogSeam installed(seam);
    TForm1 form;
    form.show();
    Pattern(40, 20).SaveToFile(File("p40.bmp"));
    Open(form, seam, File("p40.bmp"));
    bool rotating = false;
    bool ran_inside = false;
    // The form connected its own handler first, and slots run in the order of connection, so the
    // flag is noted after method two has finished.
    connect(Action(form, "method2"), &QAction::triggered, this, [&] { ran_inside = rotating; });
    // The trigger is queued, not called: it waits until the rotation lets pending messages run. A
    // direct call would run method two inside the input box, before the rotation had started.
    seam.input_box = [&](const QString&, const QString&, const QString&) {
      // The person picks method two while the rotation runs.
      QMetaObject::invokeMethod(Action(form, "method2"), "trigger", Qt::QueuedConnection);
      return std::optional<QString>(QStringLiteral("30"));
    };
    rotating = true;
    // Returns only when the rotation is over, so method2 seeing the flag set must have run nested
    // inside it.
    Action(form, "Rotateangle")->trigger();
    rotating = false;
    QVERIFY(ran_inside);
    // The inner command brings the depth from 2 to 1 and leaves the hourglass alone; the outer one
    // brings it to 0 and clears it.
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(Placement(form), CoreRect(form));
    // Both commands redraw at their end, so the window must finish with the picture the core holds
    // last.
    QCOMPARE(form.Image1()->Picture().Width(), form.Core().picture.Width());
    QVERIFY(seam.messages.empty());
  }

  void everyMenuCommandReachesItsHandler() {
    // Each menu item of the command table, triggered on the form, leaves the same state
    // as the handler run directly on a twin core given the same answers.
    const workbench::CommandInfo* table = workbench::Commands();
    // The table ends at the entry whose cli_name is null, the same rule WireCommands follows. A
    // new form for each command keeps one command's result out of the next.
    for (const workbench::CommandInfo* c = table; c->cli_name; ++c) {
      DialogSeam seam;
      ScopedDialogSeam installed(seam);
      TForm1 form;
      Open(form, seam, bmp5x3_);

      workbench::Workbench twin;
      // The twin has no window to measure, so it is given the form's outer size by hand; another
      // size would centre the picture elsewhere.
      twin.form_width = 696;
      twin.form_height = 482;
      twin.N19Click({true, bmp5x3_});
      int twin_messages = 0;
      // Set after the open, so only messages from the command under test are counted.
      twin.hooks.show_message = [&](const std::string&) { ++twin_messages; };
      // Returns the default text, as a cancelled input box does in the form, so both sides compute
      // with the same value.
      twin.hooks.input_box = [](const std::string&, const std::string&, const std::string& d) { return d; };

      // Goes the full way through the menu action, Run and Command, while the twin's handler is
      // called directly; a wrong entry in the wiring shows up as a different state.
      Action(form, c->menu_name)->trigger();
      (twin.*(c->handler))();

      auto& core = form.Core();
      QVERIFY2(core.picture.Width() == twin.picture.Width() && core.picture.Height() == twin.picture.Height(),
               c->menu_name);
      QVERIFY2(core.picture.Bitmap().SameColours(twin.picture.Bitmap()), c->menu_name);
      QVERIFY2(CoreRect(form) == QRect(twin.image1.left, twin.image1.top, twin.image1.width, twin.image1.height),
               c->menu_name);
      QVERIFY2(Placement(form) == CoreRect(form), c->menu_name);
      QVERIFY2(WithoutDigits(core.caption) == WithoutDigits(twin.caption), c->menu_name);
      QVERIFY2(form.windowTitle() == QString::fromStdString(core.caption), c->menu_name);
      QVERIFY2(WithoutDigits(core.status_text) == WithoutDigits(twin.status_text), c->menu_name);
      auto* status = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
      QVERIFY2(status->currentMessage() == QString::fromStdString(core.status_text), c->menu_name);
      // Compares how many messages appeared, not their text.
      QVERIFY2(int(seam.messages.size()) == twin_messages, c->menu_name);
    }
  }
};

int main(int argc, char** argv) {
  // Widgets need an application object, so it has to exist before a test builds a form.
  platform::qt::Application app(argc, argv);
  FormTest test;
  // The result is zero when all tests pass, which makes it usable as the exit code.
  return QTest::qExec(&test, argc, argv);
}

#include "unit1_test.moc"
