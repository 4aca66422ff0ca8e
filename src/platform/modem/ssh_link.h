// The SSH side of the built-in modem, through libssh on a socket that is already
// connected: the handshake, the host key checked against known_hosts, keys from ~/.ssh
// then the password (keyboard-interactive too), a shell on a pty of type ansi the size of
// the terminal window, told of each change of it.
// Nothing here blocks: every step is retried when the socket or an answer is ready.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/modem/call_questions.h"

struct ssh_session_struct;
struct ssh_channel_struct;

namespace korvelt {

struct SshSettings {
  std::string host;
  uint16_t port = 22;
  std::string user;
  std::string sshDirectory;  // where keys and known_hosts are (~/.ssh)
};

class SshLink {
 public:
  static constexpr const char* kTerminalType = "ansi";
  static constexpr int kColumns = 80, kRows = 25;  // until told otherwise
  static constexpr uint32_t kBreakMs = 500;

  enum class Progress : uint8_t { kWorking, kReady, kFailed };
  // Why a call failed, for the program to tell.
  enum class Failure : uint8_t { kNone, kHandshake, kHostKeyChanged, kHostKeyRefused, kAuthentication, kChannel };

  // Takes the connected socket (it is closed with the link).
  SshLink(int fd, SshSettings settings, CallQuestions* questions);
  ~SshLink();
  SshLink(const SshLink&) = delete;
  SshLink& operator=(const SshLink&) = delete;

  // Advances the handshake as far as it goes without waiting.
  Progress Step();
  Progress State() const { return progress_; }
  Failure Why() const { return failure_; }
  const std::string& Error() const { return error_; }

  // Once ready. Appends at most `room` bytes; false when the channel has ended.
  bool Receive(std::vector<uint8_t>& data, size_t room);
  // Bytes taken from the front of `pending` (0: the window is full now); -1 on failure.
  long Send(const uint8_t* data, size_t size);
  void SendBreak();
  // The terminal window's size: asked for with the pty, and sent as a window change once
  // the shell runs.
  void SetWindowSize(int columns, int rows);
  // Whether channel data has arrived that Receive has not taken.
  bool HoldsData() const;
  // Whether libssh holds bytes for the socket that it could not write yet.
  bool WantsWrite() const;
  // Whether the handshake waits for the person at the keyboard.
  bool AwaitingAnswer() const { return stage_ == Stage::kAwaitHostKeyAnswer || stage_ == Stage::kAwaitPassword; }

 private:
  enum class Stage : uint8_t {
    kConnect,
    kCheckHostKey,
    kAwaitHostKeyAnswer,
    kAuthNone,
    kAuthKeys,
    kAskPassword,
    kAwaitPassword,
    kAuthPassword,
    kAuthKbdint,
    kOpenChannel,
    kRequestPty,
    kRequestShell,
    kDone,
  };

  Progress Fail(Failure failure, std::string text);
  Progress CheckHostKey();
  Progress TakeHostKeyAnswer();
  Progress NextAuthMethod();
  Progress AuthResult(int result, Stage retry);
  Progress KeyboardInteractive();
  std::string LibraryError() const;

  ssh_session_struct* session_ = nullptr;
  ssh_channel_struct* channel_ = nullptr;
  SshSettings settings_;
  CallQuestions* questions_;
  Stage stage_ = Stage::kConnect;
  Progress progress_ = Progress::kWorking;
  Failure failure_ = Failure::kNone;
  std::string error_;
  int methods_ = 0;
  bool triedPassword_ = false, triedKbdint_ = false;
  int passwordAsks_ = 0;
  std::string password_;
  std::string fingerprint_;
  int columns_ = kColumns, rows_ = kRows;
};

}  // namespace korvelt
