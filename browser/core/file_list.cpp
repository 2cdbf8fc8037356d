/*
 * Reads files, folders and drive roots from the file system; a directory that fails to read
 * shortens the result rather than throwing. For a file list, the mask text is cut at its
 * semicolons, regular files are tried against the pieces, and matching names gather in a set
 * ordered by NameLess. FileList keeps the last result and reads again only when its normalized
 * folder or its mask text changes. Subfolders and mounted volumes use the same ordering.
 */
#include "browser/core/file_list.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace browser {
namespace fs = std::filesystem;

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Classic wildcard matching with backtracking to the last '*'.
bool Wildcard(std::string_view name, std::string_view mask) {
  // star stays npos until a '*' is met; mark is where the name resumes after the part that '*' has
  // swallowed.
  std::size_t n = 0, m = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || Fold(mask[m]) == Fold(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // Retry just after the last '*', letting it take one more byte. With "a.b.c" under "*.c",
      // the first '.' matches but 'b' fails against 'c', so the mask returns to '.' and the name
      // resumes at 'b'.
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::vector<std::string_view> SplitMasks(std::string_view masks) {
  // The pieces are views into the caller's text, which must outlive them. Blank pieces are
  // dropped: "*.bmp; ;*.ico" gives two masks, an empty string none.
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t semi = masks.find(';');
    std::string_view one = masks.substr(0, semi);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (!one.empty()) out.push_back(one);
    if (semi == std::string_view::npos) break;
    masks.remove_prefix(semi + 1);
  }
  return out;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*" || mask == "*") return true;
  if (Wildcard(name, mask)) return true;
  // As on the platform the masks come from, a mask ending in ".*" also takes names
  // without any extension ("readme" under "read*.*").
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return Wildcard(name, mask.substr(0, mask.size() - 2));
  return false;
}

bool NameLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up sort after ASCII even where char is signed.
    const unsigned char x = static_cast<unsigned char>(Fold(a[i]));
    const unsigned char y = static_cast<unsigned char>(Fold(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Without this tie-break the set in ListFiles would take "A.bmp" and "a.bmp" for duplicates and
  // drop one.
  return a < b;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  out += '/';
  out += name;
  return out;
}

std::string NormalizeFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) folder.push_back('/');
  return folder;
}

std::vector<std::string> ListFiles(const std::string& directory, std::string_view masks) {
  const std::vector<std::string_view> list = SplitMasks(masks);
  std::set<std::string, decltype(&NameLess)> names(&NameLess);
  std::error_code ec;
  fs::directory_iterator it(fs::path(directory), fs::directory_options::skip_permission_denied, ec);
  if (ec) return {};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    // A separate error code per entry: one whose kind cannot be determined is skipped without
    // ending the walk.
    std::error_code kind_ec;
    if (!it->is_regular_file(kind_ec) || kind_ec) continue;
    if (std::any_of(list.begin(), list.end(), [&](std::string_view m) { return MatchesMask(name, m); }))
      names.insert(name);
  }
  return {names.begin(), names.end()};
}

FileList::FileList(std::string directory, std::string mask)
    : directory_(NormalizeFolder(std::move(directory))), mask_(std::move(mask)) {
  Read();
}

void FileList::SetMask(std::string mask) {
  if (mask == mask_) return;
  mask_ = std::move(mask);
  Read();
}

void FileList::ApplyFilePath(std::string directory) {
  // Normalized before comparing, because directory_ is stored that way: "/a/" must count as "/a".
  directory = NormalizeFolder(std::move(directory));
  if (directory == directory_) return;
  directory_ = std::move(directory);
  Read();
}

void FileList::Read() { items_ = ListFiles(directory_, mask_); }

std::vector<FolderEntry> FolderEntries(const std::string& directory) {
  const std::string folder = NormalizeFolder(directory);
  std::vector<FolderEntry> out;
  out.push_back({"/", "/", 0, folder == "/"});
  std::size_t pos = 1;
  int level = 0;
  while (pos < folder.size()) {
    const std::size_t slash = folder.find('/', pos);
    const std::size_t end = slash == std::string::npos ? folder.size() : slash;
    // An empty component, as in "/a//b", adds no line and no level. For "/home/u" the loop adds
    // "/home" at level 1 (end 5), then "/home/u" at level 2 (end 7), which is marked current.
    if (end > pos) {
      ++level;
      out.push_back({folder.substr(0, end), folder.substr(pos, end - pos), level, end == folder.size()});
    }
    pos = end + 1;
  }
  std::vector<std::string> subs;
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, ec);
  if (!ec) {
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.empty() || name.front() == '.') continue;
      std::error_code kind_ec;
      if (it->is_directory(kind_ec) && !kind_ec) subs.push_back(name);
    }
  }
  std::sort(subs.begin(), subs.end(), [](const std::string& a, const std::string& b) { return NameLess(a, b); });
  // The root is passed as an empty string so that its children become "/tmp", not "//tmp".
  for (const std::string& s : subs) out.push_back({JoinPath(folder == "/" ? "" : folder, s), s, level + 1, false});
  return out;
}

std::vector<std::string> DriveRoots(const std::string& home, const std::string& user) {
  std::vector<std::string> roots{"/"};
  auto add = [&](const std::string& p) {
    std::error_code ec;
    if (p.empty() || !fs::is_directory(fs::path(p), ec)) return;
    const std::string n = NormalizeFolder(p);
    // Roots are compared in normalized form and the first occurrence keeps its place, so a home of
    // "/" adds nothing.
    if (std::find(roots.begin(), roots.end(), n) == roots.end()) roots.push_back(n);
  };
  add(home);
  auto add_children = [&](const std::string& parent, const std::string& skip) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(parent), fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    std::vector<std::string> found;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.empty() || name.front() == '.' || name == skip) continue;
      std::error_code kind_ec;
      if (it->is_directory(kind_ec) && !kind_ec) found.push_back(JoinPath(parent, name));
    }
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) { return NameLess(a, b); });
    for (const std::string& f : found) add(f);
  };
  // The user's own folder under /media is left out here because it holds volumes; the next call
  // adds its children instead.
  add_children("/media", user);
  if (!user.empty()) add_children("/media/" + user, "");
  add_children("/mnt", "");
  if (!user.empty()) add_children("/run/media/" + user, "");
  return roots;
}

std::string DriveOf(const std::vector<std::string>& roots, const std::string& folder) {
  std::string best = "/";
  for (const std::string& r : roots) {
    // The byte after the root must be a separator, so "/mnt/a" holds "/mnt/a/b" but not "/mnt/ab".
    // "/" needs its own case, since it already ends in one.
    const bool holds = r == "/" || folder == r ||
                       (folder.size() > r.size() && folder.compare(0, r.size(), r) == 0 && folder[r.size()] == '/');
    if (holds && r.size() > best.size()) best = r;
  }
  return best;
}

}  // namespace browser
