/*
 * Creates a uniquely named folder, keeps its path as the object's whole state and deletes it in
 * the destructor; two helpers beside it report a missing file as empty bytes or as false.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace zanrip::testing {

TTempDir::TTempDir() {
#ifdef _WIN32
  // No mkdtemp there: a random name, created exclusively.
  std::random_device random;
  // create_directory returns false for a name that already exists, so a collision draws new
  // numbers; the 101st failure throws.
  for (int tries = 0; path_.empty(); ++tries) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("zanrip-test-" + std::to_string(random()) + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) path_ = candidate.string();
    else if (tries == 100) throw std::runtime_error("cannot make a temporary folder");
  }
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "zanrip-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place and needs a writable, null-terminated buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
#endif
}

TTempDir::~TTempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& path) {
  // Binary mode keeps line ends as they are stored on Windows too.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace zanrip::testing
