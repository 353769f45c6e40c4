#include "ui/loader_pages.hpp"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace catdeck {
namespace {

// Resident KiB of the first, read-only mapping of each shared object (offset 0, r--p).
long firstSegmentsResidentKb() {
  std::ifstream smaps("/proc/self/smaps");
  long total = 0;
  bool counting = false;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream words(line);
    std::string range, perms, offset, device, inode, path;
    words >> range >> perms;
    if (range.find('-') != std::string::npos && perms.size() == 4) {
      words >> offset >> device >> inode >> path;
      counting = perms == "r--p" && offset == "00000000" && path.find(".so") != std::string::npos;
    } else if (counting && range == "Rss:") {
      total += std::stol(perms);
    }
  }
  return total;
}

TEST(LoaderPages, ReleasesTheStartupTablesAndTheProgramGoesOn) {
  const long before = firstSegmentsResidentKb();
  ASSERT_GT(before, 0);
  EXPECT_GT(releaseLoaderPages(), 0u);
  EXPECT_LT(firstSegmentsResidentKb(), before / 4);

  // What reads those pages later still works: unwinding and loading a library.
  EXPECT_THROW(throw std::runtime_error("unwound"), std::runtime_error);
  void* z = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(z, nullptr) << ::dlerror();
  using Version = const char* (*)();
  const auto version = reinterpret_cast<Version>(::dlsym(z, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version()[0], '1');
  ::dlclose(z);
}

}  // namespace
}  // namespace catdeck
