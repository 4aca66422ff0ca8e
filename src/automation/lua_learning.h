// Learning mode's Lua writer: the lines learning writes for an .SPT script, turned into
// the same script in Lua as they are written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvelt {

class LuaLearningWriter {
 public:
  // Takes learned .SPT text as it is written (a line may come in pieces) and returns
  // the Lua text of the lines it completed.
  std::string Translate(std::string_view sptText);

 private:
  std::string TranslateLine(const std::string& line);

  std::string pending_;
  std::optional<int> waitSeconds_;  // a WAIT line: the next prompt's time-out
};

}  // namespace korvelt
