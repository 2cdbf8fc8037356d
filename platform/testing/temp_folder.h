// A fresh, empty folder under the system's temporary folder for one test, removed with
// everything in it when the test ends. Test support only; not part of the platform library.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace platform::test_support {

class TempDir {
 public:
  /// Makes `<temp>/<prefix>.XXXXXX` with mkdtemp.
  explicit TempDir(const std::string& prefix = "picturesuite-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // Give back the rights a test took away, the folder's first, then remove everything.
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::directory_iterator(path_, ec)) {
      std::error_code ec2;
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec2);
    }
    fs::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  /// The path of `name` in the folder.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  /// The names in the folder, sorted: to see that nothing is left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace platform::test_support
