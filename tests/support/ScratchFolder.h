#pragma once
// A folder of the test's own in the temporary directory (or in `base`), empty
// when made and removed with everything in it when the object goes, even
// after a failed ASSERT. The process id in its name keeps two test runs apart.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qx::test {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& stem,
                         const std::filesystem::path& base = std::filesystem::temp_directory_path())
      : path_(base / (stem + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qx::test
