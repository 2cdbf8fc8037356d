#include "browser/gui/browse1.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QStyle>
#include <QWindow>
#include <filesystem>

#include "browser/gui/thumb_widgets.h"
#include "browser/gui/viewform1.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "platform/qt/application.h"
#include "platform/qt/timage.h"
#include "platform/qt/window_geometry.h"
#include "ui_browse1.h"

namespace browser::gui {
namespace {

using platform::qt::Guarded;
using platform::qt::RunGuarded;

// A TColor holds red in its lowest byte, so 0x0000FF becomes QColor(255, 0, 0) and 0xFF0000
// becomes blue.
QColor ToQColor(platform::TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// How often a build repaints the window, at most (milliseconds).
constexpr qint64 kBuildRepaintInterval = 50;

// Row heights in pixels, given to each item as its size hint so that they do not follow the font.
constexpr int kFolderItemHeight = 16;
constexpr int kFileItemHeight = 13;

}  // namespace

std::string ToUtf8(const QString& s) { return s.toStdString(); }
QString FromUtf8(const std::string& s) { return QString::fromStdString(s); }

TBrowse::TBrowse(const std::string& start_folder, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TBrowse>()),
      core_(start_folder, DriveRoots(ToUtf8(QDir::homePath()), ToUtf8(qEnvironmentVariable("USER")))) {
  ui_->setupUi(this);
  platform::qt::KeepOuterGeometry(this, QRect(199, 218, 730, 496));

  Hooks& hooks = core_.hooks;
  hooks.grid_released = [this] { ReleaseGrid(); };
  hooks.file_list_changed = [this] { ShowFileList(); };
  hooks.thumbnail_created = [this](int slot) { CreateThumbnail(slot); };
  hooks.thumbnail_placed = [this](int slot) { PlaceThumbnail(slot); };
  hooks.gauge_changed = [this] { ShowGauge(); };
  hooks.message_changed = [this] { ShowMessageLine(); };
  hooks.viewer_picture_changed = [this] { ShowViewerPicture(); };
  hooks.hide_browse = [this] { hide(); };
  hooks.show_viewer_modal = [this] {
    if (view_form_) view_form_->ShowModal();
  };
  hooks.show_browse = [this] { show(); };

  // Drives: the roots a user picks from; each remembers the folder last shown in it.
  for (const std::string& d : core_.Drives()) {
    ui_->DriveComboBox1->addItem(style()->standardIcon(d == "/" ? QStyle::SP_DriveHDIcon : QStyle::SP_DirHomeIcon),
                                 FromUtf8(d));
  }
  ui_->DriveComboBox1->setCurrentIndex(core_.Drive());
  ShowFolderList();
  ShowFileList();

  ui_->FilterComboBox1->setCurrentIndex(0);
  ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

  ui_->SBContent->setMouseTracking(true);
  ui_->SB->viewport()->setMouseTracking(true);
  ui_->SBContent->installEventFilter(this);
  ui_->SB->viewport()->installEventFilter(this);
  FitScrollContent();

  connect(ui_->DriveComboBox1, &QComboBox::activated, this, Guarded([this] { DriveComboBox1Change(); }));
  connect(ui_->DriveComboBox1, &DriveComboBox::DoubleClicked, this, Guarded([this] { DriveComboBox1DblClick(); }));
  connect(ui_->FilterComboBox1, &QComboBox::activated, this, Guarded([this] { FilterComboBox1Change(); }));
  connect(ui_->BitBtn1, &QPushButton::clicked, this, Guarded([this] { BitBtn1Click(); }));
  connect(ui_->DirectoryListBox1, &FolderListBox::Opened, this, [this](QListWidgetItem* item) {
    RunGuarded([&] { ChangeDirectory(ToUtf8(item->data(Qt::UserRole).toString())); });
  });
}

TBrowse::~TBrowse() {
  // The core's hooks point at this form; nothing may call them while it goes.
  core_.hooks = Hooks{};
}

// ---------------------------------------------------------------------------------------
// Handlers

void TBrowse::DriveComboBox1Change() {
  core_.DriveComboBox1Change(ui_->DriveComboBox1->currentIndex());
  // No hook reports a change of folder, so the folder list is refilled here.
  ShowFolderList();
}

void TBrowse::DriveComboBox1DblClick() {
  const auto end = qScopeGuard([this] { EndBuild(); });
  core_.DriveComboBox1DblClick();
}

void TBrowse::FilterComboBox1Change() {
  const auto end = qScopeGuard([this] { EndBuild(); });
  core_.FilterComboBox1Change(ui_->FilterComboBox1->currentIndex());
}

void TBrowse::BitBtn1Click() { close(); }

void TBrowse::SBMouseMove(QObject* sender) {
  const auto* image = qobject_cast<ThumbImage*>(sender);
  // Any sender other than a ThumbImage counts as the bare box; eventFilter relies on this when it
  // passes the scroll box itself.
  core_.SBMouseMove(image ? image->Slot() : kBareBox);
}

void TBrowse::SBDblClick(QObject* sender) {
  const auto* image = qobject_cast<ThumbImage*>(sender);
  core_.SBDblClick(image ? image->Slot() : kBareBox);
}

// ---------------------------------------------------------------------------------------
// The grid, as the core builds it

void TBrowse::ReleaseGrid() {
  for (std::size_t i = 0; i < ThumbFrames.size(); ++i) {
    // The children before their frame.
    delete ThumbImages[i];
    delete ThumbCaptions[i];
    delete ThumbFrames[i];
  }
  ThumbImages.clear();
  ThumbCaptions.clear();
  ThumbFrames.clear();
  repainted_.invalidate();  // a build begins
}

void TBrowse::CreateThumbnail(int slot) {
  QFont caption_font = font();
  caption_font.setPointSize(9);
  QPalette caption_palette = palette();
  caption_palette.setColor(QPalette::WindowText, ToQColor(clBlue));
  QPalette frame_palette = palette();
  frame_palette.setColor(QPalette::Window, ToQColor(clBtnFace));

  auto* frame = new QFrame(ui_->SBContent);
  auto* image = new ThumbImage(slot, frame);
  auto* caption = new QLabel(frame);
  ThumbImages.push_back(image);
  ThumbFrames.push_back(frame);
  ThumbCaptions.push_back(caption);
  frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame->setLineWidth(1);
  frame->setAutoFillBackground(true);
  frame->setPalette(frame_palette);
  caption->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  caption->setLineWidth(1);
  caption->setAlignment(Qt::AlignCenter);
  caption->setFont(caption_font);
  caption->setPalette(caption_palette);
  frame->resize(kFrameWidth, kFrameHeight);
  image->resize(kImageSize, kImageSize);
  caption->resize(kCaptionWidth, kCaptionHeight);
  // Shown once placed: an empty frame at the origin would cover the first thumbnail
  // while its file loads.
  frame->hide();
  RepaintDuringBuild(slot == 0);
}

void TBrowse::PlaceThumbnail(int slot) {
  const Thumbnail& t = core_.thumbnails[std::size_t(slot)];
  ThumbImage* image = ThumbImages[std::size_t(slot)];
  image->SetPicture(t.picture);
  connect(image, &ThumbImage::MouseMoved, this, [this](QObject* s) { RunGuarded([&] { SBMouseMove(s); }); });
  connect(image, &ThumbImage::DoubleClicked, this, [this](QObject* s) { RunGuarded([&] { SBDblClick(s); }); });
  ThumbFrames[std::size_t(slot)]->move(t.frame.left, t.frame.top);
  image->move(kImageLeft, kImageTop);
  QLabel* caption = ThumbCaptions[std::size_t(slot)];
  caption->move(kCaptionLeft, kCaptionTop);
  caption->setText(FromUtf8(t.caption));
  ThumbFrames[std::size_t(slot)]->show();
  RepaintDuringBuild(slot == 0);
}

void TBrowse::RepaintDuringBuild(bool at_once) {
  // The build holds the event loop until it ends, so input waits, as it should while the
  // grid is remade, and so would every paint. Here the paints alone are delivered: the
  // widgets' pending updates (posted events of those two types only; no input, timer or
  // queued call runs). The window system's requests to redraw what a closed drop-down
  // list or another window uncovered wait with the input, so the whole window is put on
  // the screen again from the backing store. At the first slot at once (the list has
  // just closed; the first thumbnail), then every kBuildRepaintInterval at most.
  if (!at_once && repainted_.isValid() && repainted_.elapsed() < kBuildRepaintInterval) return;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  if (QBackingStore* store = backingStore(); store && windowHandle() && windowHandle()->isExposed())
    store->flush(QRegion(rect()), windowHandle());
  repainted_.start();
}

void TBrowse::EndBuild() {
  // A build stopped by a file leaves that file's slot empty at the origin: shown now.
  for (QFrame* frame : ThumbFrames) frame->show();
  FitScrollContent();
}

void TBrowse::ShowGauge() {
  TGauge* gauge = ui_->Gauge1;
  const Gauge& g = core_.gauge;
  gauge->SetMaxValue(g.max_value);
  gauge->SetProgress(g.progress);
  // An unset colour leaves the gauge as it is, and an equal one is not set again.
  if (g.fore_color && gauge->ForeColor() != ToQColor(*g.fore_color)) gauge->SetForeColor(ToQColor(*g.fore_color));
  if (g.back_color && gauge->BackColor() != ToQColor(*g.back_color)) gauge->SetBackColor(ToQColor(*g.back_color));
}

// Sizes the content to the frames' bounding box, but never below the viewport, so the empty area
// around the thumbnails still belongs to SBContent and its mouse events reach eventFilter. With a
// 500 × 300 viewport and frames reaching to 420 and 700, the content becomes 500 × 700; with no
// frames it equals the viewport.
void TBrowse::FitScrollContent() {
  int right = 0, bottom = 0;
  for (const QFrame* f : ThumbFrames) {
    right = std::max(right, f->x() + f->width());
    bottom = std::max(bottom, f->y() + f->height());
  }
  const QSize view = ui_->SB->viewport()->size();
  ui_->SBContent->resize(std::max(right, view.width()), std::max(bottom, view.height()));
}

void TBrowse::ShowViewerPicture() {
  if (view_form_) view_form_->Image1()->SetPicture(platform::TPicture(core_.viewer_picture));
}

// ---------------------------------------------------------------------------------------
// Folder and file lists

void TBrowse::SetFileListMask(const std::string& mask) {
  core_.file_list.SetMask(mask);
  ShowFileList();
}

void TBrowse::ChangeDirectory(const std::string& folder) {
  core_.ChangeDirectory(folder);
  ShowFolderList();
}

void TBrowse::ShowFolderList() {
  QListWidget* list = ui_->DirectoryListBox1;
  const std::string& directory = core_.Directory();
  list->clear();
  for (const FolderEntry& e : FolderEntries(directory)) {
    // Path length tells ancestors from subfolders: in "/home/x/pics" (12 characters), "/home/x"
    // (7) is drawn open and "/home/x/pics/old" (16) closed. This holds only while the entries are
    // ancestors, the current folder and its subfolders; a sibling with a shorter path would appear
    // open.
    const bool open = e.current || e.path.size() < directory.size();
    auto* item = new QListWidgetItem(style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon),
                                     QString(e.level * 2, QLatin1Char(' ')) + FromUtf8(e.label), list);
    // The item's text is indented and carries only the label, so the full path is kept here for
    // the Opened handler.
    item->setData(Qt::UserRole, FromUtf8(e.path));
    item->setSizeHint(QSize(0, kFolderItemHeight));
    if (e.current) list->setCurrentItem(item);
  }
}

void TBrowse::ShowFileList() {
  QListWidget* list = ui_->FileListBox1;
  list->clear();
  for (const std::string& name : core_.file_list.Items()) {
    auto* item = new QListWidgetItem(FromUtf8(name), list);
    item->setSizeHint(QSize(0, kFileItemHeight));
  }
  list->doItemsLayout();  // now, not from a timer: a build shows the new list while it runs
}

void TBrowse::ShowMessageLine() {
  // Unset colours and a point size of 0 keep what the line already shows, so styling carries over:
  // after a message in red, one without a font colour is red as well.
  const Message& m = core_.message;
  QLabel* line = ui_->Panel4;
  QPalette pal = line->palette();
  if (m.font_color) pal.setColor(QPalette::WindowText, ToQColor(*m.font_color));
  if (m.background) pal.setColor(QPalette::Window, ToQColor(*m.background));
  line->setPalette(pal);
  if (m.point_size > 0) {
    QFont f = line->font();
    f.setPointSize(m.point_size);
    line->setFont(f);
  }
  const QString text = FromUtf8(m.text);
  line->setText(text);
  line->setToolTip(text);  // the strip is narrower than a long path
}

void TBrowse::keyPressEvent(QKeyEvent* event) {
  // Esc comes here only when no control took it. An open drop-down list holds the
  // keyboard and closes on Esc itself, so that Esc never reaches the form: only the next
  // one, with no list open, leaves (a shortcut would fire before the list saw the key).
  if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    ui_->BitBtn1->animateClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TBrowse::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->SBContent) {
    // The scroll box stands in as sender because it is no ThumbImage, which makes the handlers
    // report the bare box.
    if (event->type() == QEvent::MouseMove) RunGuarded([&] { SBMouseMove(ui_->SB); });
    if (event->type() == QEvent::MouseButtonDblClick) RunGuarded([&] { SBDblClick(ui_->SB); });
  } else if (watched == ui_->SB->viewport() && event->type() == QEvent::Resize) {
    // A larger viewport needs larger content, or the new area would lie outside SBContent.
    FitScrollContent();
  }
  // The events are only observed here and still go on to the watched widget, unless the base class
  // filters them.
  return QWidget::eventFilter(watched, event);
}

}  // namespace browser::gui
