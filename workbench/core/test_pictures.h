#pragma once
/// The workbench's own test support; the pictures and comparisons come from
/// platform/testing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/pictures.h"
#include "platform/testing/temp_folder.h"
#include "workbench/core/workbench.h"

namespace workbench::testing {

using namespace platform::test_support;

/// A workbench whose picture and LoadedBitmap are `bmp`, placed as the open command
/// places it.
inline void Open(Workbench& wb, const platform::TBitmap& bmp) {
  wb.picture.SetBitmap(bmp);
  wb.PictureChanged();
  wb.N19Click(OpenAnswer{});  // cancelled: copies the picture into LoadedBitmap, centres
}

/// A test with a fresh folder of its own, removed afterwards.
class WithScratchFolder : public ::testing::Test {
 protected:
  std::filesystem::path File(const std::string& name) const { return dir_ / name; }

  TempDir dir_{"warpkit"};
};

}  // namespace workbench::testing
