// The built-in Hayes modem as a line device: the command engine, the telnet and RLogin
// engines and the SSH link wrapped around non-blocking sockets, behind one epoll descriptor.
#include "platform/modem/built_in_modem.h"

#include <fcntl.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "platform/files.h"
#include "platform/modem/dial_target.h"
#include "platform/modem/hayes_engine.h"
#include "platform/modem/rlogin_engine.h"
#include "platform/modem/speed_pacer.h"
#include "platform/modem/ssh_link.h"
#include "platform/modem/tcp_link.h"
#include "platform/modem/telnet_engine.h"
#include "platform/modem/websocket_link.h"

namespace korvelt {

namespace {

constexpr size_t kReceiveLimit = 64 * 1024;  // held for the reader before the socket is left alone
constexpr size_t kSendLimit = 64 * 1024;     // queued for the remote before writes are refused
constexpr size_t kChunk = 16 * 1024;
// The socket is read in blocks as large as what is held for the reader: each read is a
// system call and, on a fast stream, an acknowledgement that sets the sender going again.
constexpr size_t kReceiveBlock = kReceiveLimit;
// A paced call holds only a tenth of a second of the line's data (and the socket little
// more), as a real modem's buffers would: whatever is held back waits at the sender, whose
// time-outs then count from when the data could really have gone.
constexpr size_t kSmallestPacedHold = 64;
constexpr int kPacedSocketBuffer = 8192;
constexpr const char* kTrustedCertificatesName = "KORVELT.TLS";
constexpr off_t kMaxTrustFileBytes = 1 << 20;

std::string NumericHost(const SocketAddress& address) {
  char host[NI_MAXHOST] = "";
  getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage), address.length, host, sizeof host, nullptr, 0,
              NI_NUMERICHOST);
  return host;
}

ModemProfile ProfileFrom(const Environment& environment) {
  ModemProfile profile;
  std::string speed = environment.Get(modem_env::kConnectSpeed);
  if (!speed.empty() && speed.size() < 8 && speed.find_first_not_of("0123456789") == std::string::npos)
    profile.connectSpeed = std::stol(speed);
  profile.paceToSpeed = environment.Get(modem_env::kPace) == "1";
  return profile;
}

class BuiltInModem final : public LineDevice {
 public:
  BuiltInModem(Environment& environment, const Clock& clock, std::unique_ptr<Clock> ownedClock,
               CallQuestions* questions)
      : environment_(environment),
        questions_(questions),
        ownedClock_(std::move(ownedClock)),
        clock_(clock),
        engine_(
            ProfileFrom(environment), [this](std::string_view number) { return LookUpNumber(number); },
            [this] { return Status(); }) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    signal_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Watch(signal_, EPOLLIN);
    if (questions_) Watch(questions_->AnswerFd(), EPOLLIN);
    lastLines_ = engine_.Lines();
  }

  ~BuiltInModem() override {
    DropConnection();
    CloseWatched(caller_);
    CloseWatched(listener_);
    CloseSocket(signal_);
    CloseSocket(epoll_);
  }

  bool Open(const LineParameters& parameters) override {
    std::lock_guard lock(mutex_);
    open_ = true;
    paused_ = false;
    error_.clear();
    engine_.SetPortSpeed(parameters.speed);
    engine_.SetDtr(true, Now());
    StartListening();
    Settle();
    return true;
  }

  void Close() override {
    std::lock_guard lock(mutex_);
    open_ = false;
    // The call stays up, as it does when a program lets go of a port with DTR on.
    StopListening();
    Settle();
  }

  bool IsOpen() const override {
    std::lock_guard lock(mutex_);
    return open_;
  }

  bool SetParameters(const LineParameters& parameters) override {
    std::lock_guard lock(mutex_);
    engine_.SetPortSpeed(parameters.speed);
    return true;
  }

  long Read(uint8_t* buffer, size_t size) override {
    std::lock_guard lock(mutex_);
    Pump();
    // What the modem says once its carrier has gone follows the call's last byte.
    lastReadInCall_ = engine_.Lines().carrierDetect;
    size_t taken = TakeTerminalOutput(buffer, size);
    if (engine_.InDataMode() && !paused_) {
      taken += TakeReceived(buffer + taken, size - taken);
      if (taken < size && PendingReceived() == 0 && !eof_) {
        ReceiveFromRemote();
        taken += TakeReceived(buffer + taken, size - taken);
      }
    }
    linesDirty_ = false;
    Settle();
    return static_cast<long>(taken);
  }

  long Write(const uint8_t* data, size_t size) override {
    std::lock_guard lock(mutex_);
    Pump();
    // A remote that has gone takes nothing more: what the program sends is dropped, as
    // the carrier is about to drop, rather than held back for good.
    if (engine_.InDataMode() && eof_) return static_cast<long>(size);
    if (engine_.InDataMode() && pendingOut_.size() >= kSendLimit) return 0;
    // Echo and replies wait for the reader; a writer that never reads is held back.
    if (!engine_.InDataMode() && TerminalPending().size() >= kReceiveLimit) return 0;
    size = std::min(size, kChunk);
    engine_.FromTerminal(data, size, Now());
    ForwardToRemote();
    RunActions();
    FlushToRemote();
    Settle();
    return static_cast<long>(size);
  }

  ModemLines GetModemLines() override {
    std::lock_guard lock(mutex_);
    Pump();
    linesDirty_ = false;
    Settle();
    return CurrentLines();
  }

  void SetDtr(bool on) override {
    std::lock_guard lock(mutex_);
    engine_.SetDtr(on, Now());
    RunActions();
    Settle();
  }

  void SetRts(bool) override {}
  void SetBreak(bool on) override {
    std::lock_guard lock(mutex_);
    if (!on || !engine_.InDataMode()) return;
    if (ssh_) {
      ssh_->SendBreak();
      Settle();
      return;
    }
    if (!telnet_) return;
    telnet_->SendBreak();
    TakeTelnetReplies();
    FlushToRemote();
    Settle();
  }
  int PollFd() const override { return epoll_; }

  // Local flow control: while paused the modem neither reads the network nor hands on
  // what it holds, and the remote never sees the driver's XOFF and XON.
  bool FlowControlsItself() const override { return true; }
  void SetReceivePaused(bool paused) override {
    std::lock_guard lock(mutex_);
    if (paused == paused_) return;
    paused_ = paused;
    if (!paused) Pump();
    Settle();
  }

  bool LastReadInCall() override {
    std::lock_guard lock(mutex_);
    return lastReadInCall_;
  }

  void SetWindowSize(int columns, int rows) override {
    std::lock_guard lock(mutex_);
    windowColumns_ = columns;
    windowRows_ = rows;
    if (ssh_) {
      ssh_->SetWindowSize(columns, rows);
      Settle();
      return;
    }
    if (rlogin_) {
      rlogin_->SetWindowSize(columns, rows);
      TakeRloginOutput();
    }
    if (!telnet_ && !rlogin_) return;
    if (telnet_) {
      telnet_->SetWindowSize(columns, rows);
      TakeTelnetReplies();
    }
    FlushToRemote();
    Settle();
  }

  void Service(int64_t) override {
    std::lock_guard lock(mutex_);
    Pump();
  }

  int NextTimerMs(int64_t) const override {
    std::lock_guard lock(mutex_);
    int64_t now = Now();
    int64_t next = -1;
    int64_t deadline = engine_.NextDeadline();
    if (deadline >= 0) next = std::max<int64_t>(0, deadline - now);
    if (pacing_ && engine_.InDataMode() && PendingReceived() > 0) {
      int64_t wait = pacer_.MsUntilNext(now);
      if (next < 0 || wait < next) next = wait;
    }
    return static_cast<int>(next);
  }

  bool WriteBlocked() const override {
    std::lock_guard lock(mutex_);
    return pendingOut_.size() >= kSendLimit;
  }

  std::string LastError() const override {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  enum class Link : uint8_t {
    kNone,
    kResolving,
    kConnecting,
    kSshHandshake,
    kWebSocketHandshake,
    kWebSocketQuestion,
    kConnected
  };

  int64_t Now() const { return clock_.MonotonicMs(); }

  std::optional<std::string> LookUpNumber(std::string_view number) {
    return NumberFile::Load(NumberFilePath(environment_)).Find(number);
  }

  std::vector<std::string> Status() const {
    std::vector<std::string> lines;
    std::string numbers = NumberFilePath(environment_);
    lines.push_back("Numbers: " + numbers + " (" + std::to_string(NumberFile::Load(numbers).Size()) + ")");
    if (listener_ >= 0) {
      lines.push_back("Answering calls on " + environment_.Get(modem_env::kListen));
    } else if (!listenError_.empty()) {
      lines.push_back("Not answering: " + listenError_);
    } else {
      lines.push_back("Not answering calls");
    }
    return lines;
  }

  ModemLines CurrentLines() const {
    ModemLines lines = engine_.Lines();
    lines.clearToSend = pendingOut_.size() < kSendLimit;
    return lines;
  }

  // One look at every descriptor that is ready, then the timers and the actions.
  void Pump() {
    epoll_event events[8];
    int count = epoll_wait(epoll_, events, 8, 0);
    for (int i = 0; i < count; ++i) Dispatch(events[i].data.fd, events[i].events);
    engine_.Tick(Now());
    RunActions();
    FinishRemoteClose();
    Settle();
  }

  void Dispatch(int fd, uint32_t events) {
    if (fd == signal_) return;
    if (questions_ && fd == questions_->AnswerFd()) {
      if (link_ == Link::kWebSocketQuestion) {
        TakeCertificateAnswer();
      } else if (link_ == Link::kSshHandshake) {
        SshStep();
      } else {
        questions_->TakeAnswer();  // for a call that has gone
      }
      return;
    }
    if (websocket_ && fd == websocket_->StateFd()) {
      WebSocketStep();
    } else if (fd == listener_) {
      AcceptCallers();
    } else if (fd == caller_) {
      CloseWatched(caller_);
      engine_.CallerLeft();
    } else if (resolution_ && fd == resolution_->eventFd) {
      ResolutionDone();
    } else if (fd == socket_ && link_ == Link::kConnecting) {
      ConnectDone();
    } else if (fd == socket_ && link_ == Link::kSshHandshake) {
      SshStep();
    } else if (fd == socket_ && link_ == Link::kConnected) {
      if ((events & EPOLLPRI) && rlogin_) ReceiveUrgent();
      if ((events & EPOLLOUT) || ssh_ || rlogin_) FlushToRemote();
      if (engine_.InDataMode()) {
        ReceiveFromRemote();
      } else if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        eof_ = true;
      }
    }
  }

  // --- the answer side ---

  void StartListening() {
    if (listener_ >= 0) return;
    std::string where = environment_.Get(modem_env::kListen);
    if (where.empty()) return;
    auto address = ParseListenAddress(where);
    if (!address) {
      listenError_ = "cannot listen for calls on \"" + where + "\"";
      return;
    }
    listenError_.clear();
    listener_ = OpenListener(*address, listenError_);
  }

  void StopListening() {
    if (engine_.CallerRinging()) engine_.CallerLeft();
    CloseWatched(caller_);
    CloseWatched(listener_);
  }

  void AcceptCallers() {
    for (int fd = AcceptCaller(listener_); fd >= 0; fd = AcceptCaller(listener_)) {
      if (caller_ < 0 && engine_.CallerArrived(Now())) {
        caller_ = fd;
      } else {
        close(fd);  // the line is busy
      }
    }
  }

  void Answer() {
    if (caller_ < 0) {
      engine_.CallFailed(ModemResult::kNoCarrier);
      return;
    }
    DropConnection();
    socket_ = caller_;
    caller_ = -1;
    BeginCall(TelnetEngine::Role::kAnswerer, engine_.TelnetByDefault());
  }

  // --- dialling ---

  void StartDial(const DialTarget& target) {
    DropConnection();
    dialled_ = target;
    resolution_ = ResolveHost(target.host, target.port);
    link_ = Link::kResolving;
    ResolutionDone();  // numeric addresses are ready at once
  }

  void ResolutionDone() {
    std::string failure;
    if (!resolution_->Take(addresses_, failure)) return;
    ForgetResolution();
    nextAddress_ = 0;
    lastConnectError_ = 0;
    if (addresses_.empty()) {
      error_ = failure;
      link_ = Link::kNone;
      engine_.CallFailed(ModemResult::kNoCarrier);
      return;
    }
    if (dialled_.websocket) return StartWebSocket(dialled_.tls ? TrustedCertificate() : std::string());
    ConnectToNextAddress();
  }

  void ConnectToNextAddress() {
    while (nextAddress_ < addresses_.size()) {
      ConnectAttempt attempt = StartConnect(addresses_[nextAddress_++]);
      if (attempt.fd < 0) {
        lastConnectError_ = attempt.error;
        continue;
      }
      socket_ = attempt.fd;
      if (!attempt.inProgress) {
        BeginCall(TelnetEngine::Role::kCaller, dialled_.telnet);
        return;
      }
      link_ = Link::kConnecting;
      return;
    }
    FailDial();
  }

  void ConnectDone() {
    int outcome = ConnectOutcome(socket_);
    if (outcome == 0) {
      BeginCall(TelnetEngine::Role::kCaller, dialled_.telnet);
      return;
    }
    lastConnectError_ = outcome;
    CloseWatched(socket_);
    ConnectToNextAddress();
  }

  void FailDial() {
    link_ = Link::kNone;
    error_ = std::string("cannot connect: ") + std::strerror(lastConnectError_);
    engine_.CallFailed(lastConnectError_ == ECONNREFUSED ? ModemResult::kBusy : ModemResult::kNoCarrier);
  }

  void BeginCall(TelnetEngine::Role role, bool telnet) {
    eof_ = false;
    SetLowLatency(socket_);
    if (role == TelnetEngine::Role::kCaller && dialled_.ssh) {
      StartSsh();
      return;
    }
    link_ = Link::kConnected;
    if (role == TelnetEngine::Role::kCaller && dialled_.rlogin) {
      StartRlogin();
      return;
    }
    if (telnet) {
      telnet_.emplace(role);
      telnet_->SetWindowSize(windowColumns_, windowRows_);
      telnet_->Start();
      TakeTelnetReplies();
    }
    CallUp();
  }

  void CallUp() {
    link_ = Link::kConnected;
    engine_.CallConnected(Now());
    pacing_ = engine_.PacingOn();
    if (pacing_) StartPacing();
    FlushToRemote();
  }

  void StartPacing() {
    pacer_.Start(engine_.ConnectSpeed(), Now());
    pacedHold_ = std::max<size_t>(kSmallestPacedHold, static_cast<size_t>(engine_.ConnectSpeed() / 100));
    if (socket_ >= 0) setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kPacedSocketBuffer, sizeof kPacedSocketBuffer);
  }
  size_t ReceiveLimit() const { return pacing_ ? pacedHold_ : kReceiveLimit; }

  // --- RLogin ---

  std::string LoginName() const {
    std::string name = environment_.Get("USER");
    if (!name.empty()) return name;
    passwd entry{}, *found = nullptr;
    char buffer[1024];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
    return {};
  }

  void StartRlogin() {
    RloginSettings settings;
    settings.clientUser = dialled_.user.empty() ? LoginName() : dialled_.user;
    settings.serverUser = dialled_.serverUser.empty() ? settings.clientUser : dialled_.serverUser;
    settings.speed = engine_.ConnectSpeed();
    rlogin_.emplace(std::move(settings));
    rlogin_->SetWindowSize(windowColumns_, windowRows_);
    rlogin_->Start();
    TakeRloginOutput();
    CallUp();
  }

  void TakeRloginOutput() {
    std::vector<uint8_t> bytes = rlogin_->TakeOutput();
    pendingOut_.insert(pendingOut_.end(), bytes.begin(), bytes.end());
  }

  // The server's control byte, sent as TCP urgent data.
  void ReceiveUrgent() {
    uint8_t control = 0;
    while (recv(socket_, &control, 1, MSG_OOB | MSG_DONTWAIT) == 1) rlogin_->Urgent(control);
    TakeRloginOutput();
  }

  // --- WebSocket ---

  std::string TrustFile() const {
    std::string directory = environment_.Get(modem_env::kProgramDirectory);
    if (directory.empty()) directory = ".";
    return ResolvePath((std::filesystem::path(directory) / kTrustedCertificatesName).string());
  }

  std::string TrustName() const { return dialled_.host + ":" + std::to_string(dialled_.port); }

  // The fingerprint trusted for this board: a line "host:port SHA256:..." of the file,
  // read only when it is a regular file of a sane size.
  std::string TrustedCertificate() const {
    int fd = open(TrustFile().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    struct stat status {};
    std::string text;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxTrustFileBytes) {
      text.resize(static_cast<size_t>(status.st_size));
      ssize_t got = read(fd, text.data(), text.size());
      text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    close(fd);
    const std::string name = TrustName() + " ";
    for (size_t at = 0; at < text.size();) {
      size_t end = std::min(text.find('\n', at), text.size());
      std::string_view line(text.data() + at, end - at);
      if (line.starts_with(name)) return std::string(line.substr(name.size()));
      at = end + 1;
    }
    return {};
  }

  // Only the first address: the library connects by itself.
  void StartWebSocket(std::string trusted) {
    WebSocketSettings settings{
        dialled_.host, NumericHost(addresses_.front()), dialled_.port, dialled_.path, dialled_.tls, std::move(trusted)};
    websocket_ = std::make_unique<WebSocketLink>(std::move(settings));
    link_ = Link::kWebSocketHandshake;
    Watch(websocket_->StateFd(), EPOLLIN);
    WebSocketStep();
  }

  void WebSocketStep() {
    websocket_->Settled();
    switch (websocket_->GetState()) {
      case WebSocketLink::State::kConnecting: return;
      case WebSocketLink::State::kOpen:
        socket_ = websocket_->TakeStreamFd();
        eof_ = false;
        CallUp();
        return;
      case WebSocketLink::State::kFailed: break;
    }
    error_ = websocket_->Error();
    std::string fingerprint = websocket_->UntrustedFingerprint();
    Unwatch(websocket_->StateFd());
    websocket_.reset();
    if (!fingerprint.empty() && questions_) {
      untrustedFingerprint_ = fingerprint;
      link_ = Link::kWebSocketQuestion;
      questions_->Ask({CallQuestion::Kind::kUnknownCertificate, TrustName(), fingerprint});
      return;
    }
    if (!fingerprint.empty()) error_ = "the certificate of " + TrustName() + " is not signed by a known authority";
    link_ = Link::kNone;
    engine_.CallFailed(ModemResult::kNoCarrier);
  }

  // Yes keeps the certificate for the board and calls again with it trusted.
  void TakeCertificateAnswer() {
    std::optional<CallAnswer> answer = questions_->TakeAnswer();
    if (!answer) return;
    if (!answer->yes) {
      link_ = Link::kNone;
      error_ = "the certificate of " + TrustName() + " was not trusted";
      engine_.CallFailed(ModemResult::kNoCarrier);
      return;
    }
    // Not kept when the file cannot be written: the board is asked about again next time.
    static_cast<void>(AppendToFile(TrustFile(), TrustName() + " " + untrustedFingerprint_ + "\n"));
    StartWebSocket(untrustedFingerprint_);
  }

  // --- SSH ---

  std::string SshDirectory() const {
    std::string home = environment_.Get("HOME");
    return home.empty() ? std::string() : home + "/.ssh";
  }

  // The link owns the socket from here on.
  void StartSsh() {
    link_ = Link::kSshHandshake;
    Unwatch(socket_);
    SshSettings settings{dialled_.host, dialled_.port, dialled_.user, SshDirectory()};
    ssh_ = std::make_unique<SshLink>(socket_, std::move(settings), questions_);
    ssh_->SetWindowSize(windowColumns_, windowRows_);
    SshStep();
  }

  void SshStep() {
    switch (ssh_->Step()) {
      case SshLink::Progress::kWorking: return;
      case SshLink::Progress::kReady:
        if (!ssh_->Error().empty()) error_ = ssh_->Error();
        CallUp();
        return;
      case SshLink::Progress::kFailed:
        error_ = ssh_->Error();
        DropConnection();
        engine_.CallFailed(ModemResult::kNoCarrier);
        return;
    }
  }

  // Its descriptor leaves the watched set before it closes, so that a new socket with
  // the same number is watched afresh.
  void ForgetResolution() {
    if (resolution_) Unwatch(resolution_->eventFd);
    resolution_.reset();
  }

  void DropConnection() {
    if (link_ == Link::kWebSocketQuestion && questions_) questions_->Withdraw();
    if (websocket_) {
      Unwatch(websocket_->StateFd());
      websocket_.reset();
    }
    if (ssh_) {
      Unwatch(socket_);
      ssh_.reset();  // closes the socket
      socket_ = -1;
    }
    CloseWatched(socket_);
    ForgetResolution();
    telnet_.reset();
    rlogin_.reset();
    link_ = Link::kNone;
    // The buffers' memory goes back with the call.
    std::vector<uint8_t>().swap(received_);
    std::vector<uint8_t>().swap(receiveBlock_);
    receivedStart_ = 0;
    std::vector<uint8_t>().swap(pendingOut_);
    eof_ = false;
  }

  void RunActions() {
    while (std::optional<ModemAction> action = engine_.NextAction()) {
      switch (action->kind) {
        case ModemAction::Kind::kDial: StartDial(action->target); break;
        case ModemAction::Kind::kAnswer: Answer(); break;
        case ModemAction::Kind::kCancelCall:
        case ModemAction::Kind::kHangUp: DropConnection(); break;
        case ModemAction::Kind::kRejectCaller: CloseWatched(caller_); break;
      }
    }
  }

  // --- data both ways ---

  size_t PendingReceived() const { return received_.size() - receivedStart_; }
  // Paused by the driver's flow control, the modem leaves the network unread.
  bool RoomToReceive() const {
    return !paused_ && PendingReceived() < ReceiveLimit() && pendingOut_.size() < kNetworkReplyBound;
  }

  void CompactReceived() {
    if (receivedStart_ > 0 && receivedStart_ == received_.size()) {
      received_.clear();
      receivedStart_ = 0;
    }
  }

  void ReceiveFromRemote() {
    if (ssh_) {
      if (link_ != Link::kConnected || eof_ || !RoomToReceive()) return;
      CompactReceived();
      if (!ssh_->Receive(received_, ReceiveLimit() - PendingReceived())) eof_ = true;
      return;
    }
    if (receiveBlock_.empty()) receiveBlock_.resize(kReceiveBlock);
    uint8_t* chunk = receiveBlock_.data();
    while (link_ == Link::kConnected && !eof_ && RoomToReceive()) {
      const size_t room = pacing_ ? ReceiveLimit() - PendingReceived() : receiveBlock_.size();
      ssize_t got = recv(socket_, chunk, room, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        eof_ = true;
        return;
      }
      AcknowledgeSmallRead(socket_, static_cast<size_t>(got));
      CompactReceived();
      if (telnet_) {
        telnet_->Receive(chunk, static_cast<size_t>(got), received_);
        TakeTelnetReplies();
        if (telnet_->Failed()) eof_ = true;
      } else if (rlogin_) {
        rlogin_->Receive(chunk, static_cast<size_t>(got), received_);
      } else {
        received_.insert(received_.end(), chunk, chunk + got);
      }
      if (static_cast<size_t>(got) < room) return;
    }
  }

  size_t TakeReceived(uint8_t* buffer, size_t size) {
    size_t count = std::min(size, PendingReceived());
    if (pacing_) count = std::min(count, pacer_.Allowance(Now()));
    if (count == 0) return 0;
    std::memcpy(buffer, received_.data() + receivedStart_, count);
    receivedStart_ += count;
    if (pacing_) pacer_.Consume(count);
    if (receivedStart_ == received_.size()) {
      received_.clear();
      receivedStart_ = 0;
    } else if (receivedStart_ > kReceiveLimit) {
      received_.erase(received_.begin(), received_.begin() + static_cast<long>(receivedStart_));
      receivedStart_ = 0;
    }
    return count;
  }

  // What the modem has said to the terminal and the reader has not yet read.
  std::string& TerminalPending() {
    terminalOut_ += engine_.TakeTerminalOutput();
    return terminalOut_;
  }

  size_t TakeTerminalOutput(uint8_t* buffer, size_t size) {
    std::string& output = TerminalPending();
    size_t count = std::min(size, output.size());
    std::memcpy(buffer, output.data(), count);
    output.erase(0, count);
    return count;
  }

  void ForwardToRemote() {
    std::vector<uint8_t> bytes = engine_.TakeRemoteOutput();
    if (bytes.empty()) return;
    if (link_ == Link::kConnected) {
      if (telnet_) {
        telnet_->Send(bytes.data(), bytes.size());
        TakeTelnetReplies();
      } else {
        pendingOut_.insert(pendingOut_.end(), bytes.begin(), bytes.end());
      }
    }
  }

  void TakeTelnetReplies() {
    std::vector<uint8_t> replies = telnet_->TakeOutput();
    pendingOut_.insert(pendingOut_.end(), replies.begin(), replies.end());
  }

  void FlushToRemote() {
    if (ssh_) {
      if (link_ != Link::kConnected) return;
      long sent = ssh_->Send(pendingOut_.data(), pendingOut_.size());
      if (sent < 0) {
        LoseRemote();
        return;
      }
      if (sent > 0) pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + sent);
      return;
    }
    size_t sent = 0;
    while (link_ == Link::kConnected && sent < pendingOut_.size()) {
      ssize_t written = send(socket_, pendingOut_.data() + sent, pendingOut_.size() - sent, MSG_NOSIGNAL);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (written < 0) {  // EPIPE, ECONNRESET: the carrier is lost
        LoseRemote();
        return;
      }
      sent += static_cast<size_t>(written);
    }
    pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + static_cast<long>(sent));
  }

  // A write the remote can never take: nothing waits for the socket any more.
  void LoseRemote() {
    eof_ = true;
    std::vector<uint8_t>().swap(pendingOut_);
  }

  // The remote has gone: once the reader has had every byte, the carrier drops.
  void FinishRemoteClose() {
    if (!eof_ || link_ != Link::kConnected) return;
    if (engine_.InDataMode() && PendingReceived() > 0) return;
    DropConnection();
    engine_.RemoteClosed();
    RunActions();
  }

  // --- the descriptor the port waits on ---

  void Watch(int fd, uint32_t events) {
    auto it = watched_.find(fd);
    if (it != watched_.end() && it->second == events) return;
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (it == watched_.end()) {
      epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
      watched_[fd] = events;
    } else {
      if (epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) != 0) epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
      it->second = events;
    }
  }

  void CloseWatched(int& fd) {
    if (fd >= 0) Unwatch(fd);
    CloseSocket(fd);
  }

  void Unwatch(int fd) {
    auto it = watched_.find(fd);
    if (it == watched_.end()) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    watched_.erase(it);
  }

  uint32_t SocketInterest() const {
    switch (link_) {
      case Link::kConnecting: return EPOLLOUT;
      case Link::kSshHandshake: return EPOLLIN | (ssh_->WantsWrite() ? uint32_t{EPOLLOUT} : 0u);
      case Link::kConnected: {
        // libssh holds what the server's window has no room for; only its own socket
        // buffer waits for the socket.
        if (ssh_) {
          uint32_t events = ssh_->WantsWrite() ? uint32_t{EPOLLOUT} : 0u;
          if (eof_) return events;
          if (!engine_.InDataMode()) return events | EPOLLRDHUP;
          if (RoomToReceive()) events |= EPOLLIN | EPOLLRDHUP;
          return events;
        }
        uint32_t events = pendingOut_.empty() ? 0u : uint32_t{EPOLLOUT};
        if (eof_) return events;
        if (rlogin_) events |= EPOLLPRI;  // the server's requests come as urgent data
        if (!engine_.InDataMode()) return events | EPOLLRDHUP;
        if (RoomToReceive()) events |= EPOLLIN | EPOLLRDHUP;
        return events;
      }
      default: return 0;
    }
  }

  // Brings the watched set and the wake-up signal in line with the state.
  void Settle() {
    for (int fd : {listener_, caller_}) {
      if (fd >= 0) Watch(fd, fd == listener_ ? uint32_t{EPOLLIN} : uint32_t{EPOLLRDHUP});
    }
    for (auto it = watched_.begin(); it != watched_.end();) {
      int fd = it->first;
      bool known = fd == signal_ || (questions_ && fd == questions_->AnswerFd()) || fd == listener_ || fd == caller_ ||
                   fd == socket_ || (resolution_ && fd == resolution_->eventFd) ||
                   (websocket_ && fd == websocket_->StateFd());
      if (known) {
        ++it;
        continue;
      }
      epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
      it = watched_.erase(it);
    }
    if (resolution_) Watch(resolution_->eventFd, EPOLLIN);
    if (socket_ >= 0) {
      uint32_t interest = SocketInterest();
      if (interest == 0) {
        Unwatch(socket_);
      } else {
        Watch(socket_, interest);
      }
    }
    ModemLines lines = CurrentLines();
    if (!(lines.carrierDetect == lastLines_.carrierDetect && lines.ringIndicator == lastLines_.ringIndicator &&
          lines.clearToSend == lastLines_.clearToSend)) {
      linesDirty_ = true;
      lastLines_ = lines;
    }
    bool dataReady =
        engine_.InDataMode() && !paused_ && PendingReceived() > 0 && (!pacing_ || pacer_.Allowance(Now()) > 0);
    // libssh may hold channel data that its socket no longer signals.
    if (!dataReady && ssh_ && link_ == Link::kConnected && engine_.InDataMode() && RoomToReceive())
      dataReady = ssh_->HoldsData();
    SetSignal(!TerminalPending().empty() || dataReady || linesDirty_ || (eof_ && link_ == Link::kConnected));
  }

  void SetSignal(bool on) {
    if (on == signalled_) return;
    signalled_ = on;
    if (on) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t written = write(signal_, &one, sizeof one);
    } else {
      uint64_t value = 0;
      [[maybe_unused]] ssize_t got = read(signal_, &value, sizeof value);
    }
  }

  Environment& environment_;
  CallQuestions* questions_;
  std::unique_ptr<Clock> ownedClock_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  HayesEngine engine_;
  mutable SpeedPacer pacer_;
  size_t pacedHold_ = kSmallestPacedHold;
  bool pacing_ = false;
  bool open_ = false;
  bool paused_ = false;  // the driver's XOFF holds what the modem delivers
  bool lastReadInCall_ = false;
  int windowColumns_ = TelnetEngine::kColumns, windowRows_ = TelnetEngine::kRows;
  std::string error_;
  std::string listenError_;

  int epoll_ = -1, signal_ = -1;
  std::map<int, uint32_t> watched_;
  bool signalled_ = false;
  bool linesDirty_ = false;
  ModemLines lastLines_;

  int listener_ = -1, caller_ = -1;

  Link link_ = Link::kNone;
  int socket_ = -1;
  bool eof_ = false;
  DialTarget dialled_;
  std::unique_ptr<SshLink> ssh_;
  std::unique_ptr<WebSocketLink> websocket_;
  std::string untrustedFingerprint_;
  std::shared_ptr<PendingResolution> resolution_;
  std::vector<SocketAddress> addresses_;
  size_t nextAddress_ = 0;
  int lastConnectError_ = 0;
  std::optional<TelnetEngine> telnet_;
  std::optional<RloginEngine> rlogin_;
  std::vector<uint8_t> received_;
  std::vector<uint8_t> receiveBlock_;  // the socket's bytes before the telnet or RLogin engine
  size_t receivedStart_ = 0;
  std::vector<uint8_t> pendingOut_;
  std::string terminalOut_;
};

}  // namespace

std::string NumberFilePath(const Environment& environment) {
  std::string path = environment.Get(modem_env::kNumberFile);
  if (!path.empty()) return path;
  std::string directory = environment.Get(modem_env::kProgramDirectory);
  if (directory.empty()) directory = ".";
  return ResolvePath((std::filesystem::path(directory) / kNumberFileName).string());
}

std::unique_ptr<LineDevice> CreateBuiltInModem(Environment& environment, CallQuestions* questions) {
  auto clock = std::make_unique<SystemClock>();
  const Clock& reference = *clock;
  return std::make_unique<BuiltInModem>(environment, reference, std::move(clock), questions);
}

std::unique_ptr<LineDevice> CreateBuiltInModem(Environment& environment, const Clock& clock, CallQuestions* questions) {
  return std::make_unique<BuiltInModem>(environment, clock, nullptr, questions);
}

}  // namespace korvelt
