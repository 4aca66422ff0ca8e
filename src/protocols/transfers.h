// File transfers during a call: RunTransfer (the file-name prompt, the command-line
// variables, the log lines and errors), the internal transfer over the call's line,
// external protocol programs with the line as their standard input and output, the
// automatic ZMODEM start, and PgUp/PgDn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_reporter.h"
#include "core/protocol_table.h"
#include "serial/call_line.h"
#include "serial/line_control.h"
#include "terminal/session.h"
#include "terminal/session_log.h"
#include "transfer/zmodem_sentry.h"

namespace korvelt {

// What a transfer reaches of the program: the line of the call, the screens, the error
// reporter, the session log and the protocol table.
struct TransferServices {
  CallLine line;
  Ui& ui;
  ErrorReporter report;
  SessionLog& log;
  ProtocolTable& table;
  // Reports a numbered error with a code after its text (#11, #12).
  std::function<void(ErrorNumber, std::string_view, int code)> reportWithCode;
  // Whether a script runs (an upload then offers no mail deletion).
  std::function<bool()> scriptRunning = {};
  // Learning mode: records a transfer made ("" for a file never named), and a deletion.
  std::function<void(bool upload, const std::string& file)> learnTransfer = {};
  // A script's DOWNLOAD is the next line due: it takes an automatic ZMODEM start.
  std::function<bool()> scriptDownloadDue = {};
  // An automatic download starts: the script's receive window is cleared.
  std::function<void()> clearReceiveWindow = {};
  std::function<void(const std::string& file)> learnDelete = {};
  // The auto dialler's no-data timer starts again.
  std::function<void()> restartNoDataTimer = {};
};

enum class TransferDirection : uint8_t { kUpload = 0, kDownload = 1 };

// A file name on the screen for the prompt's pre-fill: from row 24 upwards, and in a row
// from the left, the first word around a "." with no separator either side that is not a
// number or a size ("2.00", "206.9K"), upper-cased.
std::string FileNameOnScreen(const ScreenBuffer& screen);

// The program and the parameters of an external command line (first word, the rest).
struct ExternalCommand {
  std::string program;
  std::string parameters;
};
ExternalCommand SplitCommandLine(std::string_view commandLine);

class Transfers : public SessionTransfers {
 public:
  // What a transfer that did not start leaves as its result.
  static constexpr int kNotRun = -1;
  // The result of an external program that could not be found or started.
  static constexpr int kProgramMissing = 127;

  explicit Transfers(TransferServices services);

  // One transfer by slot; the result (0 success) is also kept as the last result.
  // Nothing happens for a slot that is not defined; the result is then kNotRun.
  int RunTransfer(int slot, TransferDirection direction);
  // The result of the last transfer that ran (0 at the start).
  int LastResult() const { return lastResult_; }
  // The hooks filled in once their parts are built (the script, learning mode).
  TransferServices& Services() { return services_; }

  // A script's UPLOAD or DOWNLOAD: the call's protocol with the command's file name in
  // place of the prompt. Nothing when the call has no defined protocol.
  // protocol: the letter of the protocol to use; 0 for the call's own.
  std::optional<int> ScriptTransfer(bool upload, const std::string& fileName, char protocol = 0);

  // PgUp (upload) and PgDn: the menu with the call's protocol preselected, then the
  // transfer.
  void TransferKey(bool upload);

  // The kit over the call's line: command code 2 x slot - 1 (upload) or 2 x slot.
  int InternalTransfer(int commandCode, const std::string& parameters);
  // An external program with the call's line as its standard input and output; its
  // exit code, or kProgramMissing after #31 when it cannot be run.
  int ExternalTransfer(const std::string& program, const std::string& parameters);

  void FeedReceived(std::string_view bytes, bool localEcho) override;
  void AutoZmodemCheck() override;
  bool ZmodemStartSeen() const override { return sentry_.StartSeen(); }

 private:
  struct Prepared {
    std::string program, parameters, file;
    bool fileKnown = true;
  };
  std::optional<Prepared> Prepare(int slot, bool upload);
  std::string LearnedFile(const Prepared& prepared) const;
  std::optional<std::string> AskFileName(bool upload);
  std::optional<std::string> FileFor(bool upload);
  void ReopenPort();
  LineDevice* HandOverLine(std::vector<uint8_t>& waiting);
  void Chime();
  // arrived: the files an external download brought into the directory; elapsedMs: how
  // long the program ran.
  void LogExternal(bool upload, bool ok, const Prepared& prepared, const std::vector<std::string>& arrived,
                   int64_t elapsedMs);
  void OfferMailDelete(const std::string& file);
  std::string FindExternal(const std::string& program) const;

  TransferServices services_;
  int lastResult_ = 0;
  bool running_ = false;
  std::optional<std::string> scriptFile_;
  // The first file a download received, by its name.
  std::string receivedName_;
  ZmodemSentry sentry_;
};

}  // namespace korvelt
