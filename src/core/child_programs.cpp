// Finding and running child programs: the command processor, PATH search, RunProgram.
#include "core/child_programs.h"

#include "platform/process_runner.h"
#include "toolkit/key_source.h"

namespace korvelt {
namespace {

// What the shell answers when it cannot find the command it was given.
constexpr int kShellCommandNotFound = 127;

std::string BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The interactive shell could not be started: say so on the cleared screen, wait a key.
void ShowNoCommandProcessor(Platform& platform) {
  ScreenBuffer& screen = platform.Screen();
  Window kept = screen.GetWindow();
  screen.ResetWindow();
  screen.Clear();
  screen.WriteText(1, 1, "Cannot shell to DOS as command processor cannot be found.", kWhiteOnBlack);
  screen.WriteText(1, 2, "Press any key to return...", kWhiteOnBlack);
  screen.SetCursor(1, 3);
  DirectKeySource(platform).ReadKey();
  screen.SetWindow(kept);
}

}  // namespace

std::string CommandProcessor(const Environment& environment) {
  for (const char* variable : {"COMSPEC", "SHELL"}) {
    std::string value = environment.Get(variable);
    if (!value.empty()) return value;
  }
  return "/bin/sh";
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

bool FindProgram(std::string& name, const Environment& environment) {
  if (name.empty()) name = CommandProcessor(environment);
  std::string found = ProcessRunner::FindProgram(name, environment.Get("PATH"));
  if (found.empty()) return false;
  name = found;
  return true;
}

namespace {

// The whole screen is the child's while it runs (the child runner hands the terminal
// over and takes it back); the window is kept.
ChildRunner::Result RunWithTerminalHandedOver(Platform& platform, const std::vector<std::string>& argv) {
  ScreenBuffer& screen = platform.Screen();
  Window kept = screen.GetWindow();
  screen.ResetWindow();
  screen.Clear();
  // The serial port is the child's too: closed while it runs (a call on line keeps its
  // DTR), reopened with the call's line parameters afterwards.
  ChildRunner& children = platform.Children();
  const ChildRunner::PortHandover& handover = children.Handover();
  const bool released = handover.release && handover.release();
  ChildRunner::Result result = children.Run(argv);
  if (released && handover.retake) handover.retake();
  screen.SetWindow(kept);
  return result;
}

// Keeps an environment variable's value, or its absence, and puts it back.
class KeptVariable {
 public:
  KeptVariable(Environment& environment, std::string name)
      : environment_(environment),
        name_(std::move(name)),
        had_(environment.Has(name_)),
        value_(environment.Get(name_)) {}
  ~KeptVariable() { environment_.Set(name_, had_ ? value_ : std::string()); }
  KeptVariable(const KeptVariable&) = delete;
  KeptVariable& operator=(const KeptVariable&) = delete;

 private:
  Environment& environment_;
  std::string name_;
  bool had_;
  std::string value_;
};

// The shell, started by /bin/sh after it has written the notices on the terminal (white on
// red, the second one blinking). The texts and the shell's name are arguments, never part
// of the command text.
std::vector<std::string> ShellWithNotices(const std::string& shell, const std::string& notice,
                                          const std::string& onLineNotice) {
  return {"/bin/sh",
          "-c",
          "printf '\\033[H\\033[2J\\033[1;37;41m%s\\033[0m' \"$1\"; "
          "[ -n \"$2\" ] && printf '\\033[1;5;37;41m%s\\033[0m' \"$2\"; "
          "printf '\\n\\n'; exec \"$0\"",
          shell,
          notice,
          onLineNotice};
}

// The child's exit code, or 0 after reporting #31 for a program that did not start.
int ExitCodeOf(const ChildRunner::Result& result, const ErrorReporter& report, std::string_view program) {
  if (result.started) return result.exitCode & 0xFF;
  report(ErrorNumber::kNotFound, BaseName(program));
  return 0;
}

}  // namespace

int RunProgramArguments(Platform& platform, const ErrorReporter& report, const std::vector<std::string>& argv) {
  return ExitCodeOf(RunWithTerminalHandedOver(platform, argv), report, argv.empty() ? "" : argv[0]);
}

int RunProgram(Platform& platform, const ErrorReporter& report, std::string_view program, std::string_view parameters) {
  std::string found(program);
  if (!FindProgram(found, platform.Env())) {
    if (!program.empty()) {
      report(ErrorNumber::kNotFound, BaseName(program));
      return 0;
    }
    ShowNoCommandProcessor(platform);
    return 0;
  }
  std::vector<std::string> argv{found};
  for (std::string& word : SplitWords(parameters)) argv.push_back(std::move(word));
  return RunProgramArguments(platform, report, argv);
}

void DosShell(Platform& platform, bool carrierOn) {
  Environment& environment = platform.Env();
  KeptVariable prompt(environment, "PROMPT"), ps1(environment, "PS1");
  environment.Set("PROMPT", carrierOn ? "[KORVELT ON-LINE!] $p$g" : "[KORVELT] $p$g");
  environment.Set("PS1", carrierOn ? "[KORVELT ON-LINE!] \\w> " : "[KORVELT] \\w> ");
  ScreenBuffer::Saved saved = platform.Screen().Save();
  std::string shell;
  ChildRunner::Result result;
  if (FindProgram(shell, environment))
    result = RunWithTerminalHandedOver(platform, ShellWithNotices(shell, "  Enter EXIT to return to KORVELT...  ",
                                                                  carrierOn ? "  YOU ARE ON LINE!  " : ""));
  if (!result.started) ShowNoCommandProcessor(platform);
  platform.Screen().Restore(saved);
}

int RunCommandLine(Platform& platform, const ErrorReporter& report, std::string_view commandLine) {
  std::vector<std::string> words = SplitWords(commandLine);
  if (words.empty()) return 0;
  ScreenBuffer::Saved saved = platform.Screen().Save();
  std::string program = words.front();
  ChildRunner::Result result;
  if (FindProgram(program, platform.Env())) {
    words.front() = program;
    result = RunWithTerminalHandedOver(platform, words);
  } else {
    std::string command(commandLine.substr(commandLine.find_first_not_of(' ')));
    result = RunWithTerminalHandedOver(platform, {CommandProcessor(platform.Env()), "-c", command});
    if (result.started && result.exitCode == kShellCommandNotFound) result.started = false;
  }
  platform.Screen().Restore(saved);
  return ExitCodeOf(result, report, words.front());
}

}  // namespace korvelt
