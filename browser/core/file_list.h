#pragma once
/// The folder, drive and file lists of the browser, without any window system.
///
/// Paths are UTF-8 strings. A folder path has no trailing separator except for the root
/// ("/"). Names are compared for sorting without regard to (ASCII) case.
#include <string>
#include <string_view>
#include <vector>

namespace browser {

/// The mask of a file list before any filter has been chosen: every file.
inline constexpr std::string_view kAllFilesMask = "*.*";

/// Whether `name` matches one wildcard mask ('*' any run, '?' one character), without
/// regard to ASCII case. "*.*" and "*" match every name, a name without a dot included.
bool MatchesMask(std::string_view name, std::string_view mask);

/// The names (without folder) of the normal files of `directory` matching any of the
/// ";"-separated `masks`: regular files (a link counts by its target), no folders, no
/// hidden files (names starting with "."). Each name once, sorted by name without regard to
/// case. A folder that cannot be read gives an empty list.
std::vector<std::string> ListFiles(const std::string& directory, std::string_view masks);

/// Lexicographic comparison without regard to ASCII case (ties broken by the bytes), the
/// order of every list here.
bool NameLess(std::string_view a, std::string_view b);

/// `directory` + "/" + `name`. The root "/" gives "//name", which opens the same file.
std::string JoinPath(std::string_view directory, std::string_view name);

/// Removes trailing separators except for the root.
std::string NormalizeFolder(std::string folder);

/// The file list: its folder, its mask(s) and the names as last read. The folder is read
/// again when the folder or the mask changes; otherwise the names stay as last read.
class FileList {
 public:
  explicit FileList(std::string directory, std::string mask = std::string(kAllFilesMask));

  const std::string& Directory() const { return directory_; }
  const std::string& Mask() const { return mask_; }
  const std::vector<std::string>& Items() const { return items_; }

  /// Changes the mask; reads the folder again when it differs from the current one.
  void SetMask(std::string mask);
  /// Points the list at `directory`; reads it again when it differs from the current one.
  void ApplyFilePath(std::string directory);

 private:
  void Read();

  std::string directory_;
  std::string mask_;
  std::vector<std::string> items_;
};

/// One line of the folder list: a folder and its indentation level.
struct FolderEntry {
  std::string path;   ///< the folder's full path
  std::string label;  ///< what the line shows: "/" for the root, else the folder's name
  int level = 0;      ///< 0 for the root; ancestors then the current folder count up
  bool current = false;
};

/// The folder list of a classic folder selector: the ancestors of `directory` from the
/// root down, the folder itself, then its subfolders (not hidden, sorted without regard to
/// case) one level deeper.
std::vector<FolderEntry> FolderEntries(const std::string& directory);

/// The file-system roots a user picks from: "/", the home folder, and the mounted volumes
/// found under /media, /media/$USER, /mnt and /run/media/$USER (only folders that exist).
/// `home` and `user` come in as parameters; an empty value leaves that part out.
std::vector<std::string> DriveRoots(const std::string& home, const std::string& user);

/// The root of `roots` that holds `folder` (the longest that is a prefix at a separator),
/// or "/" when none does.
std::string DriveOf(const std::vector<std::string>& roots, const std::string& folder);

}  // namespace browser
