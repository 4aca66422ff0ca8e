// The built-in modem's SSH link over libssh, run without blocking.
#include "platform/modem/ssh_link.h"

#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace korvelt {

namespace {

constexpr int kMaxKbdintRounds = 8;
// A refused password is asked for again, as often as a login prompt would.
constexpr int kMaxPasswordAsks = 3;
constexpr size_t kChunk = 16 * 1024;

std::string KnownHostsName(const SshSettings& settings) {
  if (settings.port == 22) return settings.host;
  return "[" + settings.host + "]:" + std::to_string(settings.port);
}

std::string ServerFingerprint(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return {};
  unsigned char* hash = nullptr;
  size_t length = 0;
  std::string text;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
    char* printable = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    if (printable) text = printable;
    ssh_string_free_char(printable);
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(key);
  return text;
}

}  // namespace

SshLink::SshLink(int fd, SshSettings settings, CallQuestions* questions)
    : settings_(std::move(settings)), questions_(questions) {
  session_ = ssh_new();
  if (!session_) {
    close(fd);
    Fail(Failure::kHandshake, "ssh: out of memory");
    return;
  }
  // The user's ssh configuration is not read: it could send the call elsewhere
  // (ProxyCommand, Hostname) behind the dialled number's back.
  bool no = false;
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session_, SSH_OPTIONS_HOST, settings_.host.c_str());
  unsigned int port = settings_.port;
  ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
  if (!settings_.user.empty()) ssh_options_set(session_, SSH_OPTIONS_USER, settings_.user.c_str());
  if (!settings_.sshDirectory.empty()) {
    ssh_options_set(session_, SSH_OPTIONS_SSH_DIR, settings_.sshDirectory.c_str());
    std::string knownHosts = settings_.sshDirectory + "/known_hosts";
    ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str());
  }
  socket_t socket = fd;
  ssh_options_set(session_, SSH_OPTIONS_FD, &socket);
  ssh_set_blocking(session_, 0);
}

SshLink::~SshLink() {
  if (questions_ && AwaitingAnswer()) questions_->Withdraw();
  if (channel_) {
    ssh_channel_close(channel_);
    ssh_channel_free(channel_);
  }
  if (session_) {
    ssh_disconnect(session_);
    ssh_free(session_);
  }
}

std::string SshLink::LibraryError() const { return ssh_get_error(session_); }

SshLink::Progress SshLink::Fail(Failure failure, std::string text) {
  failure_ = failure;
  error_ = std::move(text);
  progress_ = Progress::kFailed;
  stage_ = Stage::kDone;
  return progress_;
}

SshLink::Progress SshLink::Step() {
  while (progress_ == Progress::kWorking) {
    int result = SSH_OK;
    switch (stage_) {
      case Stage::kConnect:
        result = ssh_connect(session_);
        if (result == SSH_AGAIN) return progress_;
        if (result != SSH_OK) return Fail(Failure::kHandshake, "ssh: " + LibraryError());
        stage_ = Stage::kCheckHostKey;
        break;
      case Stage::kCheckHostKey:
        if (CheckHostKey() != Progress::kWorking || stage_ == Stage::kAwaitHostKeyAnswer) return progress_;
        break;
      case Stage::kAwaitHostKeyAnswer:
        if (TakeHostKeyAnswer() != Progress::kWorking || stage_ == Stage::kAwaitHostKeyAnswer) return progress_;
        break;
      case Stage::kAuthNone:
        result = ssh_userauth_none(session_, nullptr);
        if (result == SSH_AUTH_AGAIN) return progress_;
        if (result == SSH_AUTH_SUCCESS) {
          stage_ = Stage::kOpenChannel;
          break;
        }
        if (result == SSH_AUTH_ERROR) return Fail(Failure::kHandshake, "ssh: " + LibraryError());
        methods_ = ssh_userauth_list(session_, nullptr);
        stage_ = Stage::kAuthKeys;
        if (!(methods_ & SSH_AUTH_METHOD_PUBLICKEY)) NextAuthMethod();
        break;
      case Stage::kAuthKeys:
        result = ssh_userauth_publickey_auto(session_, nullptr, nullptr);
        if (AuthResult(result, Stage::kAuthKeys) != Progress::kWorking || result == SSH_AUTH_AGAIN) return progress_;
        break;
      case Stage::kAskPassword:
        if (!questions_) {
          password_.clear();
          stage_ = Stage::kAuthPassword;
          NextAuthMethod();
          break;
        }
        questions_->Ask({CallQuestion::Kind::kPassword, KnownHostsName(settings_), {}, passwordAsks_ > 0});
        ++passwordAsks_;
        triedKbdint_ = false;
        stage_ = Stage::kAwaitPassword;
        return progress_;
      case Stage::kAwaitPassword: {
        std::optional<CallAnswer> answer = questions_->TakeAnswer();
        if (!answer) return progress_;
        password_ = std::move(answer->secret);
        if (password_.empty()) return Fail(Failure::kAuthentication, "ssh: no password for " + settings_.user);
        stage_ = (methods_ & SSH_AUTH_METHOD_PASSWORD) ? Stage::kAuthPassword : Stage::kAuthKbdint;
        break;
      }
      case Stage::kAuthPassword:
        result = ssh_userauth_password(session_, nullptr, password_.c_str());
        triedPassword_ = true;
        if (AuthResult(result, Stage::kAuthPassword) != Progress::kWorking || result == SSH_AUTH_AGAIN)
          return progress_;
        break;
      case Stage::kAuthKbdint:
        if (KeyboardInteractive() != Progress::kWorking || stage_ == Stage::kAuthKbdint) return progress_;
        break;
      case Stage::kOpenChannel:
        if (!channel_) channel_ = ssh_channel_new(session_);
        if (!channel_) return Fail(Failure::kChannel, "ssh: " + LibraryError());
        result = ssh_channel_open_session(channel_);
        if (result == SSH_AGAIN) return progress_;
        if (result != SSH_OK) return Fail(Failure::kChannel, "ssh: " + LibraryError());
        stage_ = Stage::kRequestPty;
        break;
      case Stage::kRequestPty:
        result = ssh_channel_request_pty_size(channel_, kTerminalType, columns_, rows_);
        if (result == SSH_AGAIN) return progress_;
        if (result != SSH_OK) return Fail(Failure::kChannel, "ssh: no terminal: " + LibraryError());
        stage_ = Stage::kRequestShell;
        break;
      case Stage::kRequestShell:
        result = ssh_channel_request_shell(channel_);
        if (result == SSH_AGAIN) return progress_;
        if (result != SSH_OK) return Fail(Failure::kChannel, "ssh: no shell: " + LibraryError());
        stage_ = Stage::kDone;
        progress_ = Progress::kReady;
        break;
      case Stage::kDone: return progress_;
    }
  }
  return progress_;
}

SshLink::Progress SshLink::CheckHostKey() {
  fingerprint_ = ServerFingerprint(session_);
  switch (ssh_session_is_known_server(session_)) {
    case SSH_KNOWN_HOSTS_OK: stage_ = Stage::kAuthNone; return progress_;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      // A notice: the program shows it and answers nothing.
      if (questions_) questions_->Ask({CallQuestion::Kind::kChangedHostKey, KnownHostsName(settings_), fingerprint_});
      return Fail(Failure::kHostKeyChanged, "ssh: the host key of " + KnownHostsName(settings_) + " has changed (" +
                                                fingerprint_ + "); call refused");
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      if (!questions_) return Fail(Failure::kHostKeyRefused, "ssh: unknown host key " + fingerprint_);
      questions_->Ask({CallQuestion::Kind::kUnknownHostKey, KnownHostsName(settings_), fingerprint_});
      stage_ = Stage::kAwaitHostKeyAnswer;
      return progress_;
    default: return Fail(Failure::kHandshake, "ssh: cannot check the host key: " + LibraryError());
  }
}

SshLink::Progress SshLink::TakeHostKeyAnswer() {
  std::optional<CallAnswer> answer = questions_->TakeAnswer();
  if (!answer) return progress_;
  if (!answer->yes)
    return Fail(Failure::kHostKeyRefused, "ssh: host key of " + KnownHostsName(settings_) + " not trusted");
  if (!settings_.sshDirectory.empty()) mkdir(settings_.sshDirectory.c_str(), 0700);
  if (ssh_session_update_known_hosts(session_) != SSH_OK)
    error_ = "ssh: cannot add the host key to known_hosts: " + LibraryError();
  stage_ = Stage::kAuthNone;
  return progress_;
}

// Keys, then the password, then keyboard-interactive, as the server offers them.
SshLink::Progress SshLink::NextAuthMethod() {
  bool passwordMethods = (methods_ & (SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE)) != 0;
  switch (stage_) {
    case Stage::kAuthKeys:
      if (passwordMethods) {
        stage_ = Stage::kAskPassword;
        return progress_;
      }
      break;
    case Stage::kAuthPassword:
      if ((methods_ & SSH_AUTH_METHOD_INTERACTIVE) && !triedKbdint_ && !password_.empty()) {
        stage_ = Stage::kAuthKbdint;
        return progress_;
      }
      [[fallthrough]];
    case Stage::kAuthKbdint:
      if (questions_ && passwordMethods && passwordAsks_ < kMaxPasswordAsks) {
        stage_ = Stage::kAskPassword;
        return progress_;
      }
      break;
    default: break;
  }
  return Fail(Failure::kAuthentication,
              "ssh: " + settings_.user + "@" + KnownHostsName(settings_) + " refused the login");
}

SshLink::Progress SshLink::AuthResult(int result, Stage retry) {
  switch (result) {
    case SSH_AUTH_AGAIN: stage_ = retry; return progress_;
    case SSH_AUTH_SUCCESS: stage_ = Stage::kOpenChannel; return progress_;
    case SSH_AUTH_PARTIAL: methods_ = ssh_userauth_list(session_, nullptr); return NextAuthMethod();
    case SSH_AUTH_DENIED: return NextAuthMethod();
    default: return Fail(Failure::kHandshake, "ssh: " + LibraryError());
  }
}

// Every prompt that hides what is typed gets the password; one that shows it, the user.
SshLink::Progress SshLink::KeyboardInteractive() {
  for (int round = 0; round < kMaxKbdintRounds; ++round) {
    int result = ssh_userauth_kbdint(session_, nullptr, nullptr);
    triedKbdint_ = true;
    if (result == SSH_AUTH_AGAIN) return progress_;
    if (result != SSH_AUTH_INFO) {
      return AuthResult(result, Stage::kAuthKbdint);
    }
    int prompts = ssh_userauth_kbdint_getnprompts(session_);
    for (int i = 0; i < prompts; ++i) {
      char echo = 0;
      ssh_userauth_kbdint_getprompt(session_, static_cast<unsigned>(i), &echo);
      const std::string& answer = echo ? settings_.user : password_;
      if (ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), answer.c_str()) < 0)
        return Fail(Failure::kAuthentication, "ssh: " + LibraryError());
    }
  }
  return Fail(Failure::kAuthentication, "ssh: too many login prompts");
}

bool SshLink::Receive(std::vector<uint8_t>& data, size_t room) {
  if (progress_ != Progress::kReady) return false;
  uint8_t chunk[kChunk];
  while (room > 0) {
    size_t want = std::min(room, sizeof chunk);
    int got = ssh_channel_read_nonblocking(channel_, chunk, static_cast<uint32_t>(want), 0);
    if (got == 0) got = ssh_channel_read_nonblocking(channel_, chunk, static_cast<uint32_t>(want), 1);
    if (got < 0) return false;
    if (got == 0) return !(ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_));
    data.insert(data.end(), chunk, chunk + got);
    room -= static_cast<size_t>(got);
  }
  return true;
}

long SshLink::Send(const uint8_t* data, size_t size) {
  if (progress_ != Progress::kReady) return -1;
  if (size == 0) {
    ssh_blocking_flush(session_, 0);
    return 0;
  }
  size_t window = ssh_channel_window_size(channel_);
  size = std::min(size, window);
  if (size == 0) {
    ssh_channel_poll(channel_, 0);  // takes window adjustments in
    return 0;
  }
  int written = ssh_channel_write(channel_, data, static_cast<uint32_t>(size));
  if (written < 0) return -1;
  ssh_blocking_flush(session_, 0);
  return written;
}

void SshLink::SendBreak() {
  if (progress_ == Progress::kReady) ssh_channel_request_send_break(channel_, kBreakMs);
}

void SshLink::SetWindowSize(int columns, int rows) {
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  if (progress_ != Progress::kReady) return;
  ssh_channel_change_pty_size(channel_, columns_, rows_);
  ssh_blocking_flush(session_, 0);
}

bool SshLink::HoldsData() const {
  if (progress_ != Progress::kReady) return false;
  return ssh_channel_poll(channel_, 0) != 0 || ssh_channel_poll(channel_, 1) != 0;
}

bool SshLink::WantsWrite() const { return session_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING); }

}  // namespace korvelt
