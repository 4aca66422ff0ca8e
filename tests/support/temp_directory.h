// A temporary directory that a test works in, made the current directory while it lives.
#pragma once

#include <filesystem>
#include <string>

namespace korvelt::testing {

class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  // The directory with a trailing "/".
  std::string Path() const { return path_.string() + "/"; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The whole of a file, or "" when it cannot be read.
std::string Slurp(const std::string& path);

}  // namespace korvelt::testing
