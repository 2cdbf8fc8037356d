#include "workbench/gui/unit1.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>

#include "platform/qt/application.h"
#include "platform/qt/picture_dialogs.h"
#include "platform/qt/timage.h"
#include "platform/qt/window_geometry.h"
#include "ui_unit1.h"
#include "workbench/gui/glyphs.h"

namespace workbench::gui {
namespace {

constexpr QRect kOuterGeometry(222, 197, kFormWidth, kFormHeight);

const QString kBmpFilter = QStringLiteral("*.bmp|*.bmp");

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A file name as the file system spells it (the platform's 8-bit file names).
std::filesystem::path FsPath(const QString& name) {
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()) {
  ui_->setupUi(this);
  platform::qt::KeepOuterGeometry(this, kOuterGeometry);
  ui_->ToolButton1->setIcon(OpenFolderGlyph());
  ui_->ToolButton2->setIcon(DisketteGlyph());
  // FormCreate: AutoSize and Stretch on. The core keeps the AutoSize rule (it owns
  // Image1's placement), so the control itself only stretches over the given area.
  ui_->Image1->SetStretch(true);
  core_.FormCreate();
  InstallHooks();
  WireCommands();
  // Image1 is placed relative to the client area; follow the area when the layout moves it.
  centralWidget()->installEventFilter(this);
  ShowState();
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
  if (watched == centralWidget() && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) PlaceImage1();
  return QMainWindow::eventFilter(watched, e);
}

TForm1::~TForm1() = default;

platform::qt::TImage* TForm1::Image1() const { return ui_->Image1; }

void TForm1::InstallHooks() {
  Hooks& h = core_.hooks;
  h.show_message = [this](const std::string& text) {
    platform::qt::ShowMessage(Q(text));
    ReadOuterSize();
  };
  h.input_box = [this](const std::string& title, const std::string& prompt, const std::string& default_text) {
    const QString typed = platform::qt::InputBox(Q(title), Q(prompt), Q(default_text));
    ReadOuterSize();
    return typed.toStdString();
  };
  h.busy_cursor = [this](bool busy) {
    // One application-wide cursor, as Screen.Cursor: set or cleared, not counted.
    if (busy) {
      if (!busy_) busy_.emplace();
    } else {
      busy_.reset();
    }
  };
  h.process_messages = [this] {
    QCoreApplication::processEvents();
    ReadOuterSize();  // the window may have been resized meanwhile
  };
  h.double_buffered = [] {};  // Qt widgets always paint double-buffered.
}

void TForm1::WireCommands() {
  connect(ui_->N19, &QAction::triggered, this, [this] { N19Click(); });
  connect(ui_->N20, &QAction::triggered, this, [this] { N20Click(); });
  connect(ui_->ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
  connect(ui_->ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
  for (const CommandInfo* c = Commands(); c->cli_name; ++c) {
    auto* action = findChild<QAction*>(QString::fromLatin1(c->menu_name));
    if (!action) continue;
    const auto handler = c->handler;
    connect(action, &QAction::triggered, this, [this, handler] { Run(handler); });
  }
}

void TForm1::ReadOuterSize() {
  const QRect outer = frameGeometry();
  core_.form_width = outer.width();
  core_.form_height = outer.height();
}

QPoint TForm1::ClientOrigin() const { return QPoint(0, menuWidget() ? menuWidget()->geometry().bottom() + 1 : 0); }

void TForm1::ShowState() {
  setWindowTitle(Q(core_.caption));
  statusBar()->showMessage(Q(core_.status_text));
  ui_->Image1->SetPicture(core_.picture);
  PlaceImage1();
}

void TForm1::PlaceImage1() {
  // The core's placement is in client-area coordinates (the client area begins at the
  // tool bar); Image1 lives in the area below the tool bar, which cuts it off as the tool
  // bar and status bar cover it.
  const QPoint origin = ClientOrigin() - centralWidget()->pos();
  const ControlRect& r = core_.image1;
  ui_->Image1->SetBounds(origin.x() + r.left, origin.y() + r.top, r.width, r.height);
}

template <class Work>
void TForm1::Command(Work&& work) {
  ++depth_;
  platform::qt::RunGuarded([&] {
    ReadOuterSize();
    try {
      work();
    } catch (...) {
      ShowState();
      throw;
    }
    ShowState();
  });
  // The hourglass never outlives the outermost command, whatever a handler left behind.
  if (--depth_ == 0) busy_.reset();
}

void TForm1::N19Click() {
  Command([this] {
    OpenAnswer answer;
    if (const std::optional<QString> file = platform::qt::OpenPictureFileName(this, kBmpFilter)) {
      answer.confirmed = true;
      answer.file = FsPath(*file);
    }
    ReadOuterSize();
    core_.N19Click(answer);
  });
}

void TForm1::N20Click() {
  Command([this] {
    const std::optional<QString> file = platform::qt::SavePictureFileName(this, kBmpFilter);
    core_.N20Click(file ? std::optional<std::filesystem::path>(FsPath(*file)) : std::nullopt);
  });
}

void TForm1::ToolButton1Click() { N19Click(); }
void TForm1::ToolButton2Click() { N20Click(); }

void TForm1::Run(void (Workbench::*handler)()) {
  Command([this, handler] { (core_.*handler)(); });
}

bool TForm1::event(QEvent* e) {
  // Menu hovering would replace the simple text with (empty) status tips.
  if (e->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(e);
}

}  // namespace workbench::gui
