#pragma once
/// The open- and save-picture dialogs. Filters are written as the programs store them,
/// pairs of description and pattern separated by '|' ("*.bmp|*.bmp"). Both dialogs go
/// through the dialog seam (dialogs.h) when one is installed.
#include <QString>
#include <QWidget>
#include <optional>

namespace platform::qt {

/// "desc|pattern|desc|pattern" → the dialog's own form "desc (pattern);;desc (pattern)".
/// Patterns separated by ';' become blank-separated. An empty filter means all files.
QString DialogFilter(const QString& pipe_filter);

/// The open-picture dialog: an existing file, with a preview of the selected picture
/// beside the file list. nullopt when cancelled; otherwise the full path.
std::optional<QString> OpenPictureFileName(QWidget* parent, const QString& pipe_filter);

/// The save-picture dialog: any name (no extension is added, and an existing file is
/// chosen without an overwrite question). nullopt when cancelled.
std::optional<QString> SavePictureFileName(QWidget* parent, const QString& pipe_filter);

}  // namespace platform::qt
