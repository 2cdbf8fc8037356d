#include "browser/gui/browse1.h"

#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QScopeGuard>
#include <QShortcut>
#include <QStyle>
#include <filesystem>

#include "browser/core/thumbnail.h"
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

const QColor clGray(0x80, 0x80, 0x80);
const QColor clRed(0xFF, 0x00, 0x00);
const QColor clBlue(0x00, 0x00, 0xFF);
const QColor clBlack(0x00, 0x00, 0x00);
const QColor clBtnFace(0xF0, 0xF0, 0xF0);

// The filter selector's entries and their masks, in the order of the filter string
// "All Image File|*.bmp;*.jpg;*.jpeg;*.ico|Jpg File|*.jpg|Jpeg File|*.jpeg|Ico File|*.ico|Bmp File|*.bmp".
struct FilterEntry {
  const char* name;
  const char* mask;
};
constexpr FilterEntry kFilters[] = {{"All Image File", "*.bmp;*.jpg;*.jpeg;*.ico"},
                                    {"Jpg File", "*.jpg"},
                                    {"Jpeg File", "*.jpeg"},
                                    {"Ico File", "*.ico"},
                                    {"Bmp File", "*.bmp"}};

constexpr int kFolderItemHeight = 16;
constexpr int kFileItemHeight = 13;

}  // namespace

std::string ToUtf8(const QString& s) { return s.toStdString(); }
QString FromUtf8(const std::string& s) { return QString::fromStdString(s); }

TBrowse::TBrowse(const std::string& start_folder, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TBrowse>()), file_list_(start_folder) {
  ui_->setupUi(this);
  platform::qt::KeepOuterGeometry(this, QRect(199, 218, 730, 496));

  // Drives: the roots a user picks from; each remembers the folder last shown in it.
  drives_ = DriveRoots(ToUtf8(QDir::homePath()), ToUtf8(qEnvironmentVariable("USER")));
  for (const std::string& d : drives_) {
    ui_->DriveComboBox1->addItem(style()->standardIcon(d == "/" ? QStyle::SP_DriveHDIcon : QStyle::SP_DirHomeIcon),
                                 FromUtf8(d));
  }
  directory_ = file_list_.Directory();
  const std::string drive = DriveOf(drives_, directory_);
  drive_folders_[drive] = directory_;
  for (std::size_t i = 0; i < drives_.size(); ++i)
    if (drives_[i] == drive) ui_->DriveComboBox1->setCurrentIndex(int(i));
  ShowFolderList();
  ShowFileList();

  ui_->FilterComboBox1->setCurrentIndex(0);
  ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, ui_->BitBtn1, [this] { ui_->BitBtn1->animateClick(); });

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

TBrowse::~TBrowse() = default;

// ---------------------------------------------------------------------------------------
// Handlers

void TBrowse::DriveComboBox1Change() {
  const int i = ui_->DriveComboBox1->currentIndex();
  if (i < 0 || std::size_t(i) >= drives_.size()) return;
  const std::string& drive = drives_[std::size_t(i)];
  const auto it = drive_folders_.find(drive);
  std::string folder = it == drive_folders_.end() ? drive : it->second;
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(folder), ec)) folder = drive;
  ChangeDirectory(folder);
}

void TBrowse::DriveComboBox1DblClick() { BuildThumbnailGrid(); }

void TBrowse::FilterComboBox1Change() {
  const int i = ui_->FilterComboBox1->currentIndex();
  if (i < 0 || i >= int(std::size(kFilters))) return;
  SetFileListMask(kFilters[i].mask);
  BuildThumbnailGrid();
}

void TBrowse::BitBtn1Click() { close(); }

void TBrowse::SBMouseMove(QObject* sender) {
  if (!sender) return;
  const int count = int(file_list_.Items().size());
  for (int i = 1; i <= count && i <= MaxThumbnails; ++i) {
    if (sender == ThumbImages[std::size_t(i - 1)]) {
      CurrentIndex = i;
      SetMessageLine(QStringLiteral("图片位置:") + FromUtf8(PicturePath(i)), 10, &clGray);
    }
  }
}

void TBrowse::SBDblClick(QObject* sender) {
  if (!qobject_cast<ThumbImage*>(sender) || !view_form_) return;
  platform::TPicture picture;
  picture.LoadFromFile(std::filesystem::path(PicturePath(CurrentIndex)));
  view_form_->Image1()->SetPicture(std::move(picture));
  hide();
  view_form_->ShowModal();
}

// ---------------------------------------------------------------------------------------
// The grid

void TBrowse::ReleaseGrid() {
  for (int i = 0; i < MaxThumbnails; ++i) {
    // The children before their frame.
    delete std::exchange(ThumbImages[std::size_t(i)], nullptr);
    delete std::exchange(ThumbCaptions[std::size_t(i)], nullptr);
    delete std::exchange(ThumbFrames[std::size_t(i)], nullptr);
  }
}

void TBrowse::BuildThumbnailGrid() {
  ReleaseGrid();
  file_list_.ApplyFilePath(directory_);
  ShowFileList();

  const std::vector<std::string>& items = file_list_.Items();
  const int count = int(items.size());
  TGauge* gauge = ui_->Gauge1;
  gauge->SetMaxValue(count);
  gauge->SetForeColor(clBlue);
  gauge->SetBackColor(clBlack);

  // The arrays hold MaxThumbnails; the build stops after the last slot.
  const int filled = std::min(count, MaxThumbnails);
  std::vector<std::string> paths;
  paths.reserve(std::size_t(filled));
  for (int i = 0; i < filled; ++i) paths.push_back(JoinPath(file_list_.Directory(), items[std::size_t(i)]));

  QFont caption_font = font();
  caption_font.setPointSize(9);
  QPalette caption_palette = palette();
  caption_palette.setColor(QPalette::WindowText, clBlue);
  QPalette frame_palette = palette();
  frame_palette.setColor(QPalette::Window, clBtnFace);

  const auto fit = qScopeGuard([this] { FitScrollContent(); });
  // Decoding runs on the engine's threads; the thumbnails are committed here in list order.
  ThumbnailPipeline pipeline(paths);
  FramePosition previous;
  for (int n = 1; n <= filled; ++n) {
    auto* frame = new QFrame(ui_->SBContent);
    auto* image = new ThumbImage(frame);
    auto* caption = new QLabel(frame);
    ThumbImages[std::size_t(n - 1)] = image;
    ThumbFrames[std::size_t(n - 1)] = frame;
    ThumbCaptions[std::size_t(n - 1)] = caption;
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
    frame->show();

    gauge->SetProgress(n);
    const ThumbnailData thumb = pipeline.TakeNext();  // the file's error ends the build here
    image->SetPixels(thumb.pixels);

    connect(image, &ThumbImage::MouseMoved, this, [this](QObject* s) { RunGuarded([&] { SBMouseMove(s); }); });
    connect(image, &ThumbImage::DoubleClicked, this, [this](QObject* s) { RunGuarded([&] { SBDblClick(s); }); });

    previous = NextFramePosition(n, previous);
    frame->move(previous.left, previous.top);
    image->move(kImageLeft, kImageTop);
    caption->move(kCaptionLeft, image->y() + 101);
    caption->setText(FromUtf8(CaptionText(thumb)));
  }

  SetMessageLine(QStringLiteral("一共有") + QString::number(count) + QStringLiteral("张图片"), 12, nullptr);
}

void TBrowse::FitScrollContent() {
  int right = 0, bottom = 0;
  for (const QFrame* f : ThumbFrames) {
    if (!f) continue;
    right = std::max(right, f->x() + f->width());
    bottom = std::max(bottom, f->y() + f->height());
  }
  const QSize view = ui_->SB->viewport()->size();
  ui_->SBContent->resize(std::max(right, view.width()), std::max(bottom, view.height()));
}

// ---------------------------------------------------------------------------------------
// Folder and file lists

std::string TBrowse::PicturePath(int index) const {
  const std::vector<std::string>& items = file_list_.Items();
  if (index < 1 || std::size_t(index) > items.size())
    throw platform::Error("List index out of bounds (" + std::to_string(index - 1) + ")");
  return JoinPath(directory_, items[std::size_t(index - 1)]);
}

void TBrowse::SetFileListMask(const std::string& mask) {
  file_list_.SetMask(mask);
  ShowFileList();
}

void TBrowse::ChangeDirectory(const std::string& folder) {
  directory_ = NormalizeFolder(folder);
  drive_folders_[DriveOf(drives_, directory_)] = directory_;
  ShowFolderList();
}

void TBrowse::ShowFolderList() {
  QListWidget* list = ui_->DirectoryListBox1;
  list->clear();
  for (const FolderEntry& e : FolderEntries(directory_)) {
    const bool open = e.current || e.path.size() < directory_.size();
    auto* item = new QListWidgetItem(style()->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon),
                                     QString(e.level * 2, QLatin1Char(' ')) + FromUtf8(e.label), list);
    item->setData(Qt::UserRole, FromUtf8(e.path));
    item->setSizeHint(QSize(0, kFolderItemHeight));
    if (e.current) list->setCurrentItem(item);
  }
}

void TBrowse::ShowFileList() {
  QListWidget* list = ui_->FileListBox1;
  list->clear();
  for (const std::string& name : file_list_.Items()) {
    auto* item = new QListWidgetItem(FromUtf8(name), list);
    item->setSizeHint(QSize(0, kFileItemHeight));
  }
}

void TBrowse::SetMessageLine(const QString& text, int point_size, const QColor* background) {
  QLabel* line = ui_->Panel4;
  QPalette pal = line->palette();
  pal.setColor(QPalette::WindowText, clRed);
  if (background) pal.setColor(QPalette::Window, *background);
  line->setPalette(pal);
  QFont f = line->font();
  f.setPointSize(point_size);
  line->setFont(f);
  line->setText(text);
  line->setToolTip(text);  // the strip is narrower than a long path
}

bool TBrowse::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->SBContent) {
    if (event->type() == QEvent::MouseMove) RunGuarded([&] { SBMouseMove(ui_->SB); });
    if (event->type() == QEvent::MouseButtonDblClick) RunGuarded([&] { SBDblClick(ui_->SB); });
  } else if (watched == ui_->SB->viewport() && event->type() == QEvent::Resize) {
    FitScrollContent();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace browser::gui
