// The line device of each port, chosen by the KORVELT_COMn environment variables.
#include "serial/line_selection.h"

#include <cctype>

#include "platform/exec_line.h"
#include "platform/fake_platform.h"
#include "platform/modem/built_in_modem.h"
#include "platform/modem/dial_target.h"
#include "platform/network_serial_line.h"
#include "platform/serial_device.h"
#include "platform/text.h"

namespace korvelt {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::string LineVariableName(int port) { return "KORVELT_COM" + std::to_string(port); }

LineChoice ParseLineChoice(std::string_view setting) {
  setting = TrimmedView(setting, kWhiteSpace);
  if (setting.empty() || EqualsIgnoringCase(setting, "modem")) return {};
  if (setting.size() >= 5 && EqualsIgnoringCase(setting.substr(0, 5), "exec:"))
    return {LineChoice::Kind::kExec, std::string(TrimmedView(setting.substr(5), kWhiteSpace))};
  constexpr std::string_view kNetworkScheme = "rfc2217://";
  if (setting.size() > kNetworkScheme.size() &&
      EqualsIgnoringCase(setting.substr(0, kNetworkScheme.size()), kNetworkScheme)) {
    std::string_view address = setting.substr(kNetworkScheme.size());
    auto target = ParseHostAndPort(address, false);
    if (!target || address.find(':') == std::string_view::npos || address.back() == ']' ||
        address.find_first_of(" \t") != std::string_view::npos)
      return {LineChoice::Kind::kSerialDevice, std::string(setting)};
    return {LineChoice::Kind::kNetworkSerial, target->host, target->port};
  }
  std::string path(setting);
  if (path.find('/') == std::string::npos) path = "/dev/" + path;
  return {LineChoice::Kind::kSerialDevice, path};
}

std::unique_ptr<LineDevice> CreateLineDevice(const LineChoice& choice, Environment& environment, const Clock& clock,
                                             CallQuestions* questions) {
  switch (choice.kind) {
    case LineChoice::Kind::kSerialDevice: return std::make_unique<SerialDevice>(choice.target);
    case LineChoice::Kind::kExec: return std::make_unique<ExecLine>(choice.target);
    case LineChoice::Kind::kNetworkSerial: return std::make_unique<NetworkSerialLine>(choice.target, choice.port);
    case LineChoice::Kind::kBuiltInModem: break;
  }
  return CreateBuiltInModem(environment, clock, questions);
}

SerialPort::LineFactory LinesFromEnvironment(Environment& environment, const Clock& clock, CallQuestions* questions) {
  return [&environment, &clock, questions](int port) {
    return CreateLineDevice(ParseLineChoice(environment.Get(LineVariableName(port))), environment, clock, questions);
  };
}

SerialPort::Servicing ServicingFor(EventLoop& events) {
  return dynamic_cast<FakeEventLoop*>(&events) ? SerialPort::Servicing::kInEventLoop : SerialPort::Servicing::kIoThread;
}

}  // namespace korvelt
