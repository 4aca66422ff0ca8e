// The way subsystems hand a numbered error to the reporter.
#pragma once

#include <functional>
#include <string_view>

namespace korvelt {

// Reports error number 1..52 with its text parameter (possibly empty).
using ErrorReporter = std::function<void(int number, std::string_view text)>;

}  // namespace korvelt
