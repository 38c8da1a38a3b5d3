#pragma once
// A fresh folder for one test, removed afterwards with everything in it.
// mkdtemp gives each folder its own name, so tests running side by side
// never share one. The removal walks the tree without following symbolic
// links: a link a test left inside goes, never what it points at.
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace TestSupport {

class TempFolder {
 public:
  // The folder is made under TMPDIR (else /tmp) with a name that begins
  // with `prefix`; Path() stays empty if it could not be made.
  explicit TempFolder(const std::string& prefix = "vxtest_") {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data())) path = buffer.data();
  }
  ~TempFolder() {
    if (!path.empty()) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path; }
  std::string operator/(const std::string& name) const { return path + "/" + name; }

 private:
  static int RemoveEntry(const char* entry, const struct stat*, int, struct FTW*) {
    return std::remove(entry);
  }

  std::string path;
};

}  // namespace TestSupport
