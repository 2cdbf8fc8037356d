/*
 * Runs the Qt file dialogs for opening and saving a picture and turns their outcome into an
 * optional absolute path. Both public dialog functions translate the pipe-separated filter first
 * and let an installed seam answer before any widget is built; otherwise they run a modal dialog.
 * The open dialog also gets a preview label, which ShowPreview refreshes as the current file or
 * the typed name changes.
 */
#include "platform/qt/picture_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <exception>

#include "platform/picture.h"
#include "platform/qt/application.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/qimage_bridge.h"

namespace platform::qt {
namespace {

constexpr int kPreviewSize = 160;

// The preview reads the file with the platform's own picture loader, so that it shows
// what the program will load; whatever it cannot read previews as "(None)".
void ShowPreview(QLabel* label, const QString& path) {
  // Reset before anything can fail, so that the early returns and a load that throws leave
  // "(None)" instead of the previous file's picture.
  label->setPixmap({});
  label->setText(QStringLiteral("(None)"));
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isFile()) return;
  try {
    TPicture picture;
    picture.LoadFromFile(info.filesystemAbsoluteFilePath());
    if (picture.Empty() || !picture.Graphic()) return;
    QImage img = ToQImage(*picture.Graphic());
    if (img.isNull()) return;
    label->setToolTip(QStringLiteral("%1 x %2").arg(img.width()).arg(img.height()));
    // Only larger pictures are scaled, keeping their proportions: 640 x 320 becomes 160 x 80. The
    // tooltip is set before this, so it gives the unscaled size.
    if (img.width() > kPreviewSize || img.height() > kPreviewSize)
      img = img.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(QPixmap::fromImage(img));
  } catch (const std::exception&) {
    // Not a picture the loader knows: no preview.
  }
}

QString PathOf(const QFileDialog& dialog) {
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : QFileInfo(files.front()).absoluteFilePath();
}

}  // namespace

QString DialogFilter(const QString& pipe_filter) {
  const QStringList parts = pipe_filter.split(QLatin1Char('|'));
  QStringList entries;
  // Takes the parts in pairs: "Pictures|*.bmp;*.ico" gives "Pictures (*.bmp *.ico)". A last
  // description without a pattern is dropped, and an empty filter splits into one part, so the
  // loop never runs and the result is empty.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    entries << QStringLiteral("%1 (%2)").arg(parts[i], pattern);
  }
  return entries.join(QStringLiteral(";;"));
}

std::optional<QString> OpenPictureFileName(QWidget* parent, const QString& pipe_filter) {
  const QString caption = QStringLiteral("Open");
  const QString filter = DialogFilter(pipe_filter);
  if (DialogSeam* seam = ActiveDialogSeam())
    return seam->open_file_name ? seam->open_file_name(caption, filter) : std::nullopt;

  KeepNoSettings();  // the dialog would keep its history in the user's settings
  QFileDialog dialog(parent, caption, QString(), filter);
  // The preview needs Qt's own widget dialog: the layout and the name field looked up below belong
  // to it, not to a system dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);

  auto* preview = new QLabel(&dialog);
  preview->setFixedSize(kPreviewSize + 8, kPreviewSize + 8);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  preview->setText(QStringLiteral("(None)"));
  // Column numbers start at 0, so columnCount() is the first free column: the preview goes to the
  // right of everything and spans the existing rows.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
    grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview,
                   [preview](const QString& path) { ShowPreview(preview, path); });
  // A typed name selects its file in the list without making it current: preview it too.
  if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    // A relative name is resolved against the folder the dialog shows. A half-typed name that
    // matches no file previews as "(None)", while an emptied field leaves the preview alone.
    QObject::connect(edit, &QLineEdit::textChanged, preview, [preview, &dialog](const QString& text) {
      if (!text.isEmpty()) ShowPreview(preview, dialog.directory().absoluteFilePath(text));
    });
  }

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QString path = PathOf(dialog);
  // Accepted without a selected file counts as cancelled, so a returned path is never empty.
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> SavePictureFileName(QWidget* parent, const QString& pipe_filter) {
  const QString caption = QStringLiteral("Save As");
  const QString filter = DialogFilter(pipe_filter);
  if (DialogSeam* seam = ActiveDialogSeam())
    return seam->save_file_name ? seam->save_file_name(caption, filter) : std::nullopt;

  KeepNoSettings();
  QFileDialog dialog(parent, caption, QString(), filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QString path = PathOf(dialog);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace platform::qt
