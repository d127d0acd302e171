// TTempDir: a fresh folder under the system's temp folder, removed with
// everything in it when the object goes.
#pragma once

#include <string>

namespace zanrip::testing {

class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole file as bytes (empty when missing).
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace zanrip::testing
