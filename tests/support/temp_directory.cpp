// A temporary directory that a test works in, made the current directory while it lives.
#include "support/temp_directory.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace korvelt::testing {

TempDirectory::TempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvelt-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  path_ = made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

TempDirectory::~TempDirectory() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace korvelt::testing
