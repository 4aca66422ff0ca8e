// The built-in modem as a line device, dialling and answering real sockets on loopback.
// The modem's timers run on a fake clock; only the sockets are real.
#include "platform/modem/built_in_modem.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/fake_platform.h"
#include "platform/files.h"
#include "support/temp_directory.h"
#include "support/websocket_board.h"

namespace korvelt {
namespace {

constexpr char IAC = '\xFF', DO = '\xFD', DONT = '\xFE', WILL = '\xFB', SB = '\xFA', SE = '\xF0';
constexpr char BINARY = 0, ECHO = 1, TTYPE = 24, NAWS = 31;
constexpr int kWaitMs = 5000;

std::string S(std::initializer_list<char> bytes) { return std::string(bytes); }

using Deadline = std::chrono::steady_clock::time_point;
Deadline After(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }
int MsLeft(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

bool WaitReadable(int fd, int ms) {
  pollfd probe{fd, POLLIN, 0};
  return poll(&probe, 1, ms) > 0;
}

uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

int BoundSocket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  return fd;
}

// A port on which nobody listens: bound for a moment, then given back.
uint16_t UnusedPort() {
  int fd = BoundSocket();
  uint16_t port = PortOf(fd);
  close(fd);
  return port;
}

// The far end: a plain TCP server, or a client calling the modem's answer port.
class Peer {
 public:
  ~Peer() {
    if (fd_ >= 0) close(fd_);
    if (listen_ >= 0) close(listen_);
  }
  uint16_t Listen() {
    listen_ = BoundSocket();
    listen(listen_, 4);
    return PortOf(listen_);
  }
  bool CallWaiting() const { return WaitReadable(listen_, 0); }
  bool Readable() const { return WaitReadable(fd_, 0); }
  bool Accept() {
    if (!WaitReadable(listen_, kWaitMs)) return false;
    fd_ = accept(listen_, nullptr, nullptr);
    return fd_ >= 0;
  }
  bool Call(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  void Send(const std::string& bytes, int flags = 0) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `text` has been seen (or the time is up) and returns all that came.
  std::string ReceiveUntil(const std::string& text) {
    Deadline deadline = After(kWaitMs);
    while (received_.find(text) == std::string::npos && WaitReadable(fd_, MsLeft(deadline))) {
      char buffer[4096];
      ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received_.append(buffer, static_cast<size_t>(got));
    }
    return received_;
  }
  bool SeesClose() {
    Deadline deadline = After(kWaitMs);
    while (WaitReadable(fd_, MsLeft(deadline))) {
      char buffer[4096];
      if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
  }
  void Hangup() {
    close(fd_);
    fd_ = -1;
  }
  void Forget() { received_.clear(); }
  // Reads until `count` bytes have come (or the time is up) and returns all that came.
  std::string ReceiveAtLeast(size_t count) {
    Deadline deadline = After(kWaitMs);
    while (received_.size() < count && WaitReadable(fd_, MsLeft(deadline))) {
      char buffer[4096];
      ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received_.append(buffer, static_cast<size_t>(got));
    }
    return received_;
  }
  // Sends what the socket takes now; how many bytes it took.
  size_t SendWithoutWaiting(std::string_view bytes) {
    ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent > 0 ? static_cast<size_t>(sent) : 0;
  }
  // A board that reads little: replies back up into the modem soon.
  void ShrinkReceiveBuffer() {
    int size = 16 * 1024;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

 private:
  int listen_ = -1, fd_ = -1;
  std::string received_;
};

class BuiltInModemTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void Start() {
    modem = CreateBuiltInModem(environment, clock);
    ASSERT_TRUE(modem->Open(LineParameters{19200, 'N', 8, 1}));
  }
  void Type(const std::string& text) {
    size_t done = 0;
    Deadline deadline = After(kWaitMs);
    while (done < text.size() && MsLeft(deadline) > 0) {
      long taken = modem->Write(reinterpret_cast<const uint8_t*>(text.data() + done), text.size() - done);
      if (taken > 0) done += static_cast<size_t>(taken);
      if (taken == 0) WaitReadable(modem->PollFd(), 5);
    }
  }
  // Reads from the modem until `text` has come and returns everything up to it.
  std::string ReadUntil(const std::string& text, int waitMs = kWaitMs) {
    Deadline deadline = After(waitMs);
    for (bool pumped = false;;) {
      size_t at = seen.find(text);
      if (at != std::string::npos) {
        std::string head = seen.substr(0, at + text.size());
        seen.erase(0, at + text.size());
        return head;
      }
      if (pumped && MsLeft(deadline) == 0) return "(timed out) " + seen;
      WaitReadable(modem->PollFd(), std::min(MsLeft(deadline), 20));
      Pump();
      pumped = true;
    }
  }
  void Pump() {
    modem->Service(clock.MonotonicMs());
    uint8_t buffer[4096];
    for (long got; (got = modem->Read(buffer, sizeof buffer)) > 0;)
      seen.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
  }
  // Serves the modem until the condition holds or the time is up.
  bool PumpUntil(const std::function<bool()>& done) {
    Deadline deadline = After(kWaitMs);
    while (!done()) {
      if (MsLeft(deadline) == 0) return false;
      WaitReadable(modem->PollFd(), 5);
      Pump();
    }
    return true;
  }
  // Lets virtual time pass, serving the modem as the port's I/O thread would.
  void Pass(int ms) {
    clock.Advance(ms);
    ReadUntil("\x01never", 0);
  }
  void DialServer(const std::string& how = "") {
    Type("ATE0S12=5\r");
    ReadUntil("OK\r\n");
    Type("ATDT" + how + "127.0.0.1:" + std::to_string(serverPort) + "\r");
    ASSERT_TRUE(server.Accept());
    ASSERT_EQ(ReadUntil("\r\n", kWaitMs).find("CONNECT 19200"), std::string::npos);  // the blank line
    ASSERT_NE(ReadUntil("\r\n").find("CONNECT 19200"), std::string::npos);
    EXPECT_TRUE(modem->GetModemLines().carrierDetect);
  }

  FakeEnvironment environment;
  FakeClock clock;
  std::unique_ptr<LineDevice> modem;
  Peer server;
  uint16_t serverPort = server.Listen();
  std::string seen;
};

TEST_F(BuiltInModemTest, TelnetDialNegotiatesAndCarriesEveryByteValue) {
  DialServer();
  std::string offers = server.ReceiveUntil(S({IAC, DO, 3}));
  EXPECT_NE(offers.find(S({IAC, WILL, BINARY})), std::string::npos);
  EXPECT_NE(offers.find(S({IAC, DO, BINARY})), std::string::npos);
  server.Forget();
  server.Send(S({IAC,   DO, TTYPE, IAC, DO,  NAWS, IAC,    WILL, ECHO, IAC,   SB,
                 TTYPE, 1,  IAC,   SE,  IAC, DO,   BINARY, IAC,  WILL, BINARY}));
  ReadUntil("\x01never", 200);
  std::string answers = server.ReceiveUntil("ANSI" + S({IAC, SE}));
  EXPECT_NE(answers.find(S({IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE})), std::string::npos);
  EXPECT_NE(answers.find(S({IAC, SB, TTYPE, 0}) + "ANSI" + S({IAC, SE})), std::string::npos);
  EXPECT_NE(answers.find(S({IAC, DO, ECHO})), std::string::npos);
  server.Forget();

  std::string all, doubled;
  for (int value = 0; value < 256; ++value) {
    all.push_back(static_cast<char>(value));
    doubled.push_back(static_cast<char>(value));
  }
  doubled.push_back(IAC);
  Type(all + "end");
  EXPECT_EQ(server.ReceiveUntil("end"), doubled + "end");
  server.Send(doubled + "fin");
  EXPECT_EQ(ReadUntil("fin"), all + "fin");
}

TEST_F(BuiltInModemTest, RawDialPassesBytesUntouched) {
  DialServer("raw://");
  std::string bytes = S({IAC, DO, 1, '\r', 0, 'x'});
  Type(bytes);
  EXPECT_EQ(server.ReceiveUntil("x"), bytes);
  server.Send(bytes);
  EXPECT_EQ(ReadUntil("x"), bytes);
}

// A scripted RLogin server: the four start strings, its zero byte, the window size once
// it has asked with the urgent 80h byte and again after ALT-R, typed bytes unchanged.
TEST_F(BuiltInModemTest, RloginStartsWithTheUserNamesAndSendsTheWindowWhenAsked) {
  DialServer("rlogin://joe:sysop@");
  const std::string start = S({0}) + "joe" + S({0}) + "sysop" + S({0}) + "ansi/19200" + S({0});
  EXPECT_EQ(server.ReceiveUntil(start), start);
  server.Forget();
  server.Send(S({0}) + "Welcome, joe\r\n");
  EXPECT_EQ(ReadUntil("joe\r\n"), "Welcome, joe\r\n");

  modem->SetWindowSize(80, 24);  // not asked for yet: nothing is sent
  server.Send(S({'\x80'}), MSG_OOB);
  const std::string window = S({IAC, IAC, 's', 's', 0, 24, 0, 80, 0, 0, 0, 0});
  ReadUntil("\x01never", 200);
  EXPECT_EQ(server.ReceiveUntil(window), window);
  server.Forget();
  modem->SetWindowSize(80, 25);
  const std::string bigger = S({IAC, IAC, 's', 's', 0, 25, 0, 80, 0, 0, 0, 0});
  EXPECT_EQ(server.ReceiveUntil(bigger), bigger);
  server.Forget();

  const std::string typed = S({IAC, '\r', 0, 'x'});
  Type(typed);
  EXPECT_EQ(server.ReceiveUntil("x"), typed);
  server.Send(S({0, IAC, 'y'}));
  EXPECT_EQ(ReadUntil("y"), S({0, IAC, 'y'})) << "only the first zero byte is the server's";
}

TEST_F(BuiltInModemTest, RloginBoardThatRefusesShowsWhyThenNoCarrier) {
  environment.Set("USER", "caller");
  DialServer("rlogin://");
  const std::string start = S({0}) + "caller" + S({0}) + "caller" + S({0}) + "ansi/19200" + S({0});
  EXPECT_EQ(server.ReceiveUntil(start), start);
  server.Send("\x01Permission denied.\r\n");
  server.Hangup();
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "Permission denied.\r\n\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem->GetModemLines().carrierDetect);
}

// --- WebSocket against a scripted server: the wire as RFC 6455 lays it out ---

std::string Base64(const unsigned char* bytes, size_t size) {
  std::string encoded(4 * ((size + 2) / 3) + 1, '\0');
  encoded.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes, size)));
  return encoded;
}

std::string WebSocketAccept(const std::string& key) {
  std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return Base64(digest, sizeof digest);
}

// A server's frame: never masked.
std::string Frame(uint8_t opcode, std::string_view payload, bool fin = true) {
  std::string frame(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  uint64_t size = payload.size();
  if (size < 126) {
    frame += static_cast<char>(size);
  } else if (size < 65536) {
    frame += S({126, static_cast<char>(size >> 8), static_cast<char>(size)});
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
  }
  return frame + std::string(payload);
}

struct ClientFrame {
  int opcode = -1;
  bool fin = false, masked = false;
  std::string payload;
};

// The first frame of what the client sent, unmasked; opcode -1 when it is not all there.
ClientFrame FirstClientFrame(const std::string& bytes, size_t& used) {
  ClientFrame frame;
  if (bytes.size() < 2) return frame;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  size_t at = 2;
  uint64_t size = byte(1) & 0x7F;
  if (size == 126) {
    size = (uint64_t{byte(2)} << 8) | byte(3);
    at = 4;
  } else if (size == 127) {
    size = 0;
    for (at = 2; at < 10; ++at) size = (size << 8) | byte(at);
  }
  frame.masked = (byte(1) & 0x80) != 0;
  size_t maskAt = at;
  if (frame.masked) at += 4;
  if (bytes.size() < at + size) return frame;
  for (size_t i = 0; i < size; ++i)
    frame.payload += static_cast<char>(byte(at + i) ^ (frame.masked ? byte(maskAt + i % 4) : 0));
  frame.opcode = byte(0) & 0x0F;
  frame.fin = (byte(0) & 0x80) != 0;
  used = at + size;
  return frame;
}

class WebSocketWireTest : public BuiltInModemTest {
 protected:
  // Dials ws://, answers the upgrade as a server does and waits for CONNECT.
  void DialAndUpgrade() {
    Type("ATE0\r");
    ReadUntil("OK\r\n");
    Type("ATDT ws://127.0.0.1:" + std::to_string(serverPort) + "/bbs\r");
    ASSERT_TRUE(server.Accept());
    std::string request = server.ReceiveUntil("\r\n\r\n");
    EXPECT_EQ(request.substr(0, 18), "GET /bbs HTTP/1.1\r");
    EXPECT_NE(request.find("Host: 127.0.0.1"), std::string::npos);
    size_t keyAt = request.find("Sec-WebSocket-Key: ");
    ASSERT_NE(keyAt, std::string::npos);
    std::string key = request.substr(keyAt + 19, request.find("\r\n", keyAt) - keyAt - 19);
    server.Forget();
    EXPECT_EQ(seen, "") << "no CONNECT before the upgrade";
    server.Send(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        WebSocketAccept(key) + "\r\n\r\n");
    ASSERT_NE(ReadUntil("\r\n", kWaitMs).find("\r\n"), std::string::npos);
    ASSERT_NE(ReadUntil("CONNECT 19200\r\n").find("CONNECT 19200"), std::string::npos);
  }
  // The next whole frame from the client.
  ClientFrame NextClientFrame() {
    for (size_t want = 2; want < (1u << 20);) {
      std::string bytes = server.ReceiveAtLeast(want);
      size_t used = 0;
      ClientFrame frame = FirstClientFrame(bytes, used);
      if (frame.opcode >= 0) {
        server.Forget();
        if (used < bytes.size()) ADD_FAILURE() << "more than one frame at once";
        return frame;
      }
      if (bytes.size() < want) return frame;  // timed out
      want = bytes.size() + 1;
    }
    return {};
  }
};

TEST_F(WebSocketWireTest, FramesBothWaysPingAndClose) {
  DialAndUpgrade();
  server.Send(Frame(0x2, S({'b', 0, IAC, 'n'})) + Frame(0x1, "text ") + Frame(0x2, "frag", false) +
              Frame(0x0, "men", false) + Frame(0x9, "p1") + Frame(0x0, "ted."));
  EXPECT_EQ(ReadUntil("ted."), S({'b', 0, IAC, 'n'}) + "text fragmented.") << "text frames pass as they are";
  ClientFrame pong = NextClientFrame();
  EXPECT_EQ(pong.opcode, 0xA);
  EXPECT_EQ(pong.payload, "p1");
  EXPECT_TRUE(pong.masked);

  Type(S({'t', 'y', IAC, '\r', 0}));
  ClientFrame typed = NextClientFrame();
  EXPECT_EQ(typed.opcode, 0x2) << "binary frames";
  EXPECT_TRUE(typed.masked) << "a client masks every frame";
  EXPECT_EQ(typed.payload, S({'t', 'y', IAC, '\r', 0}));

  server.Send(Frame(0x8, S({0x03, static_cast<char>(0xE8)}) + "bye"));
  ClientFrame close = NextClientFrame();
  EXPECT_EQ(close.opcode, 0x8);
  EXPECT_TRUE(close.masked);
  server.Hangup();
  EXPECT_NE(ReadUntil("NO CARRIER\r\n").find("NO CARRIER"), std::string::npos);
  EXPECT_FALSE(modem->GetModemLines().carrierDetect);
}

TEST_F(WebSocketWireTest, ASixteenMegabyteMessageArrivesWhole) {
  DialAndUpgrade();
  constexpr size_t kSize = 16 << 20;
  std::string payload(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) payload[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  std::thread board([&] { server.Send(Frame(0x2, payload)); });
  EXPECT_TRUE(PumpUntil([&] { return seen.size() >= kSize; }));
  board.join();
  EXPECT_EQ(seen.size(), kSize);
  EXPECT_TRUE(seen == payload);
}

TEST_F(WebSocketWireTest, AServerThatRefusesTheUpgradeIsNoCarrier) {
  Type("ATE0\r");
  ReadUntil("OK\r\n");
  Type("ATDT ws://127.0.0.1:" + std::to_string(serverPort) + "/\r");
  ASSERT_TRUE(server.Accept());
  server.ReceiveUntil("\r\n\r\n");
  server.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem->LastError().empty());
}

// --- WebSocket against a board on the same library ---

// Certificates made with the openssl tool: a self-signed one, and an authority with a
// board's certificate for 127.0.0.1 and one for another name.
class Certificates {
 public:
  Certificates() {
    Make(
        "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=self -addext "
        "subjectAltName=IP:127.0.0.1 -keyout self.key -out self.pem");
    Make(
        "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=TestCA -keyout ca.key "
        "-out ca.pem");
    Signed("board", "IP:127.0.0.1");
    Signed("other", "DNS:other.example");
  }
  std::string File(const std::string& name) const { return directory_.File(name); }

 private:
  void Make(const std::string& arguments) const {
    std::string command = "cd '" + directory_.Path() + "' && openssl " + arguments + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  void Signed(const std::string& name, const std::string& alternative) const {
    std::ofstream(directory_.File(name + ".ext")) << "subjectAltName=" << alternative << "\n";
    Make("req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + name + " -keyout " + name +
         ".key -out " + name + ".csr");
    Make("x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile " + name +
         ".ext -out " + name + ".pem");
  }
  testing::TempDirectory directory_;
};

class WebSocketBoardTest : public BuiltInModemTest {
 protected:
  void SetUp() override {
    environment.Set("KORVELT", trust.Path());
    modem = CreateBuiltInModem(environment, clock, &questions);
    ASSERT_TRUE(modem->Open(LineParameters{19200, 'N', 8, 1}));
    Type("ATE0\r");
    ReadUntil("OK\r\n");
  }
  void Dial(const std::string& scheme, uint16_t port) {
    seen.clear();
    Type("ATDT " + scheme + "://127.0.0.1:" + std::to_string(port) + "/\r");
  }
  // The question the call asks, once it is asked.
  std::optional<CallQuestion> Question() {
    std::optional<CallQuestion> question;
    PumpUntil([&] { return (question = questions.TakeQuestion()).has_value(); });
    return question;
  }
  void HangUp() {
    Pass(1100);
    Type("+++");
    Pass(1100);
    ReadUntil("OK\r\n");
    Type("ATH\r");
    ReadUntil("OK\r\n");
  }

  testing::TempDirectory trust;
  CallQuestions questions;
};

TEST_F(WebSocketBoardTest, PlainWebSocketGreetsAndEchoes) {
  testing::WebSocketBoard board;
  Dial("ws", board.port);
  ASSERT_NE(ReadUntil("CONNECT 19200\r\n").find("CONNECT"), std::string::npos) << modem->LastError();
  EXPECT_EQ(ReadUntil("board\r\n"), testing::WebSocketBoard::kGreeting);
  Type("hi");
  EXPECT_EQ(ReadUntil("echo:hi"), "echo:hi");
}

TEST_F(WebSocketBoardTest, ASelfSignedBoardIsAskedAboutOnceAndKept) {
  Certificates certificates;
  testing::WebSocketBoard board(certificates.File("self.pem"), certificates.File("self.key"));
  Dial("wss", board.port);
  std::optional<CallQuestion> question = Question();
  ASSERT_TRUE(question) << modem->LastError();
  EXPECT_EQ(question->kind, CallQuestion::Kind::kUnknownCertificate);
  EXPECT_EQ(question->host, "127.0.0.1:" + std::to_string(board.port));
  EXPECT_EQ(question->fingerprint.substr(0, 7), "SHA256:");
  EXPECT_EQ(seen, "") << "no CONNECT while the question waits";
  questions.Answer({false, {}});
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(FileExists(trust.File("KORVELT.TLS")));

  Dial("wss", board.port);
  ASSERT_TRUE(Question());
  questions.Answer({true, {}});
  ASSERT_NE(ReadUntil("CONNECT 19200\r\n").find("CONNECT"), std::string::npos) << modem->LastError();
  EXPECT_EQ(ReadUntil("board\r\n"), testing::WebSocketBoard::kGreeting);
  EXPECT_EQ(testing::Slurp(trust.File("KORVELT.TLS")),
            "127.0.0.1:" + std::to_string(board.port) + " " + question->fingerprint + "\n");
  HangUp();

  Dial("wss", board.port);  // kept: no question now
  ASSERT_NE(ReadUntil("CONNECT 19200\r\n").find("CONNECT"), std::string::npos) << modem->LastError();
  EXPECT_FALSE(questions.TakeQuestion());
}

TEST_F(WebSocketBoardTest, AuthoritiesVouchForTheNameOrTheCallIsRefused) {
  Certificates certificates;
  ::setenv("SSL_CERT_FILE", certificates.File("ca.pem").c_str(), 1);
  {
    testing::WebSocketBoard board(certificates.File("board.pem"), certificates.File("board.key"));
    Dial("wss", board.port);
    ASSERT_NE(ReadUntil("CONNECT 19200\r\n").find("CONNECT"), std::string::npos) << modem->LastError();
    Type("tls");
    EXPECT_NE(ReadUntil("echo:tls").find("echo:tls"), std::string::npos);
    EXPECT_FALSE(questions.TakeQuestion());
    HangUp();
  }
  {
    testing::WebSocketBoard board(certificates.File("other.pem"), certificates.File("other.key"));
    Dial("wss", board.port);
    EXPECT_NE(ReadUntil("NO CARRIER\r\n").find("NO CARRIER"), std::string::npos);
    EXPECT_FALSE(questions.TakeQuestion()) << "a name that does not match is never offered";
  }
  ::unsetenv("SSL_CERT_FILE");
}

TEST_F(BuiltInModemTest, RemoteCloseDeliversTheLastDataThenNoCarrier) {
  DialServer("raw://");
  server.Send("goodbye");
  server.Hangup();
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "goodbye\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem->GetModemLines().carrierDetect);
  Type("AT\r");
  EXPECT_NE(ReadUntil("OK\r\n").find("OK"), std::string::npos);
}

TEST_F(BuiltInModemTest, RefusedPortIsBusyAndUnknownNamesGiveNoCarrier) {
  Type("ATE0\r");
  ReadUntil("OK\r\n");
  Type("ATDT127.0.0.1:" + std::to_string(UnusedPort()) + "\r");
  EXPECT_EQ(ReadUntil("BUSY\r\n"), "\r\nBUSY\r\n");
  Type("ATDT no-such-host.invalid\r");
  EXPECT_NE(ReadUntil("NO CARRIER\r\n").find("NO CARRIER"), std::string::npos);
  EXPECT_FALSE(modem->GetModemLines().carrierDetect);
}

TEST_F(BuiltInModemTest, NoAnswerWhenTheConnectionHangsPastS7) {
  // A listener whose queue is full drops further handshakes: those connects hang.
  int listener = BoundSocket();
  listen(listener, 0);
  uint16_t port = PortOf(listener);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  Type("ATE0S7=2\r");
  ReadUntil("OK\r\n");
  Type("ATDTraw://127.0.0.1:" + std::to_string(port) + "\r");
  ReadUntil("\x01never", 50);
  EXPECT_EQ(seen, "");
  Pass(2000);
  EXPECT_EQ(ReadUntil("NO ANSWER\r\n"), "\r\nNO ANSWER\r\n");
  EXPECT_FALSE(modem->GetModemLines().carrierDetect);
  for (int fd : fillers) close(fd);
  close(listener);
}

// The SSH handshake runs on the modem's side: a server that never speaks leaves the
// program free and ends at S7; one that speaks something else is NO CARRIER with a reason.
TEST_F(BuiltInModemTest, SshHandshakeNeverBlocksAndFailsAsNoCarrierOrNoAnswer) {
  Type("ATE0S7=2\r");
  ReadUntil("OK\r\n");
  Type("ATDT ssh://bbs@127.0.0.1:" + std::to_string(serverPort) + "\r");
  ASSERT_TRUE(server.Accept());
  ReadUntil("\x01never", 50);
  EXPECT_EQ(seen, "");
  EXPECT_FALSE(modem->GetModemLines().carrierDetect);
  Pass(2000);
  EXPECT_EQ(ReadUntil("NO ANSWER\r\n"), "\r\nNO ANSWER\r\n");

  Type("ATDT ssh://bbs@127.0.0.1:" + std::to_string(serverPort) + "\r");
  server.Hangup();
  ASSERT_TRUE(server.Accept());
  server.Send("HTTP/1.0 400 Bad Request\r\n\r\n");
  server.Hangup();
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(modem->LastError().rfind("ssh: ", 0), 0u) << modem->LastError();
}

TEST_F(BuiltInModemTest, AWriterThatNeverReadsIsHeldBackInCommandMode) {
  std::string noise(1 << 20, 'x');
  size_t accepted = 0;
  for (long taken;
       accepted < noise.size() &&
       (taken = modem->Write(reinterpret_cast<const uint8_t*>(noise.data()) + accepted, noise.size() - accepted)) > 0;)
    accepted += static_cast<size_t>(taken);
  EXPECT_LT(accepted, 256u * 1024);
  ReadUntil("\x01never", 20);
  Type("\rAT\r");
  EXPECT_NE(ReadUntil("OK\r\n").find("OK"), std::string::npos);
}

TEST_F(BuiltInModemTest, NamesAreResolvedAndNumbersLookedUp) {
  // KORVELT.NUM in the program directory, found whatever the case of its name.
  testing::TempDirectory directory;
  std::ofstream(directory.File("korvelt.num")) << "# test numbers\n555-0100 = localhost:" << serverPort << "\n";
  environment.Set("KORVELT", directory.Path());
  Type("ATE0\rATDT 555 0100\r");
  ASSERT_TRUE(PumpUntil([&] { return server.CallWaiting(); }));
  ASSERT_TRUE(server.Accept());
  EXPECT_NE(ReadUntil("CONNECT 19200\r\n").find("\r\nCONNECT 19200\r\n"), std::string::npos);
}

TEST_F(BuiltInModemTest, EscapeThenAthHangsUp) {
  DialServer("raw://");
  Type("data");
  EXPECT_EQ(server.ReceiveUntil("data"), "data");
  Pass(200);
  Type("+++");
  Pass(50);
  EXPECT_TRUE(modem->GetModemLines().carrierDetect);
  Pass(60);
  EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n");
  server.Send("held while in command mode");
  Type("ATH\r");
  EXPECT_EQ(ReadUntil("OK\r\n"), "\r\nOK\r\n");
  EXPECT_FALSE(modem->GetModemLines().carrierDetect);
  EXPECT_TRUE(server.SeesClose());
}

TEST_F(BuiltInModemTest, RemoteCloseInCommandModeOnLineDropsTheCarrier) {
  DialServer("raw://");
  Pass(200);
  Type("+++");
  Pass(110);
  ReadUntil("OK\r\n");
  server.Send("unread");
  server.Hangup();
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem->GetModemLines().carrierDetect);
}

TEST_F(BuiltInModemTest, DtrDropHangsUp) {
  DialServer("raw://");
  modem->SetDtr(false);
  EXPECT_FALSE(modem->GetModemLines().carrierDetect);
  EXPECT_TRUE(server.SeesClose());
}

TEST_F(BuiltInModemTest, ClosingThePortWithDtrOnKeepsTheCall) {
  DialServer("raw://");
  modem->Close();
  ASSERT_TRUE(modem->Open(LineParameters{19200, 'N', 8, 1}));
  EXPECT_TRUE(modem->GetModemLines().carrierDetect);
  server.Send("still there");
  EXPECT_EQ(ReadUntil("there"), "still there");
}

TEST_F(BuiltInModemTest, AnAnswerPortInUseIsReportedAndDiallingStillWorks) {
  environment.Set("KORVELT_MODEM_LISTEN", std::to_string(serverPort));
  Start();
  Type("ATE0I\r");
  EXPECT_NE(ReadUntil("OK\r\n").find("Not answering: cannot listen for calls: Address already in use"),
            std::string::npos);
  DialServer("raw://");
}

TEST_F(BuiltInModemTest, BreakTravelsAsTelnetBreak) {
  DialServer();
  server.ReceiveUntil(S({IAC, DO, 3}));
  modem->SetBreak(true);
  modem->SetBreak(false);
  EXPECT_NE(server.ReceiveUntil(S({IAC, '\xF3'})).find(S({IAC, '\xF3'})), std::string::npos);
}

TEST_F(BuiltInModemTest, AnIdleCallLeavesTheDescriptorQuiet) {
  DialServer("raw://");
  ReadUntil("\x01never", 20);
  EXPECT_FALSE(WaitReadable(modem->PollFd(), 0));
  EXPECT_EQ(modem->NextTimerMs(clock.MonotonicMs()), -1);
  // In command mode on line, data from the remote waits in the socket without waking anyone.
  Pass(200);
  Type("+++");
  Pass(110);
  ReadUntil("OK\r\n");
  server.Send("later");
  ReadUntil("\x01never", 20);
  EXPECT_FALSE(WaitReadable(modem->PollFd(), 0));
  Type("ATO\r");
  EXPECT_NE(ReadUntil("later").find("CONNECT 19200\r\nlater"), std::string::npos);
}

TEST_F(BuiltInModemTest, FloodsAndNoiseFromTheBoardKeepTheModemWorking) {
  DialServer();
  std::string flood = S({IAC, SB, TTYPE});
  flood.append(1 << 20, 'x');
  flood += S({IAC, SE});
  std::string noise;
  uint32_t value = 12345;
  for (int i = 0; i < (1 << 20); ++i) {
    value = value * 1103515245 + 12345;
    noise.push_back(static_cast<char>(value >> 16));
  }
  std::thread sender([&] {
    server.Send(flood);
    server.Send(noise);
    server.Send(S({IAC, SE}) + "after the storm");
  });
  EXPECT_NE(ReadUntil("after the storm").find("after the storm"), std::string::npos);
  sender.join();
  server.Hangup();
  EXPECT_NE(ReadUntil("NO CARRIER\r\n").find("NO CARRIER"), std::string::npos);
}

TEST_F(BuiltInModemTest, ABoardFloodingRequestsWithoutReadingIsHeldBackAndTheCallStillHangsUp) {
  DialServer();
  server.ShrinkReceiveBuffer();
  std::string requests;
  for (int i = 0; i < 4096; ++i) requests += S({IAC, SB, TTYPE, 1, IAC, SE}) + S({IAC, DO, ECHO, IAC, DONT, ECHO});
  // Each request asks for a reply; the board never reads one. The modem must stop
  // reading once its replies back up, so the board's sending stalls.
  constexpr size_t kFlood = 64u << 20;
  size_t sent = 0, offset = 0;
  Deadline stalledUntil = After(500);
  while (sent < kFlood && MsLeft(stalledUntil) > 0) {
    size_t taken = server.SendWithoutWaiting(std::string_view(requests).substr(offset));
    if (taken > 0) stalledUntil = After(500);
    sent += taken;
    offset = (offset + taken) % requests.size();
    WaitReadable(modem->PollFd(), 1);
    Pump();
  }
  EXPECT_LT(sent, 24u << 20) << "the modem kept reading a board that never reads";
  EXPECT_TRUE(modem->GetModemLines().carrierDetect);
  modem->SetDtr(false);
  EXPECT_FALSE(modem->GetModemLines().carrierDetect);
  modem->SetDtr(true);
  Type("AT\r");
  EXPECT_NE(ReadUntil("OK\r\n").find("OK"), std::string::npos);
}

TEST_F(BuiltInModemTest, PacedDataArrivesAtTheConnectSpeed) {
  environment.Set("KORVELT_MODEM_SPEED", "2400");
  environment.Set("KORVELT_MODEM_PACE", "1");
  Start();
  Type("ATE0\rATDTraw://127.0.0.1:" + std::to_string(serverPort) + "\r");
  ASSERT_TRUE(server.Accept());
  ReadUntil("CONNECT 2400\r\n");
  server.Send(std::string(1000, 'p'));
  ReadUntil("\x01never", 50);
  EXPECT_LE(seen.size(), 24u);  // no more than 100 ms worth at 240 characters a second
  EXPECT_FALSE(WaitReadable(modem->PollFd(), 0));
  EXPECT_GT(modem->NextTimerMs(clock.MonotonicMs()), 0);
  for (int step = 0; step < 50; ++step) Pass(20);
  EXPECT_GE(seen.size(), 235u);
  EXPECT_LE(seen.size(), 245u);
}

class AnsweringModemTest : public BuiltInModemTest {
 protected:
  void SetUp() override {
    answerPort = UnusedPort();
    environment.Set("KORVELT_MODEM_LISTEN", std::to_string(answerPort));
    Start();
    Type("ATE0\r");
    ReadUntil("OK\r\n");
  }
  uint16_t answerPort = 0;
  Peer caller;
};

TEST_F(AnsweringModemTest, RingsAndAnswersOnAta) {
  Type("ATI\r");
  EXPECT_NE(ReadUntil("OK\r\n").find("Answering calls on " + std::to_string(answerPort)), std::string::npos);
  ASSERT_TRUE(caller.Call(answerPort));
  EXPECT_EQ(ReadUntil("RING\r\n"), "\r\nRING\r\n");
  EXPECT_TRUE(modem->GetModemLines().ringIndicator);
  Pass(2000);
  EXPECT_FALSE(modem->GetModemLines().ringIndicator);
  Type("ATS50=0A\r");
  EXPECT_NE(ReadUntil("CONNECT 19200\r\n").find("CONNECT"), std::string::npos);
  caller.Send("hello modem");
  EXPECT_EQ(ReadUntil("modem"), "hello modem");
  Type("hello caller");
  EXPECT_EQ(caller.ReceiveUntil("caller"), "hello caller");
}

TEST_F(AnsweringModemTest, AnswersAfterS0RingsAndTurnsAwayASecondCaller) {
  Type("ATS0=2\r");
  ReadUntil("OK\r\n");
  ASSERT_TRUE(caller.Call(answerPort));
  ReadUntil("RING\r\n");
  Peer second;
  ASSERT_TRUE(second.Call(answerPort));
  ASSERT_TRUE(PumpUntil([&] { return second.Readable(); }));
  EXPECT_TRUE(second.SeesClose());
  Pass(2000);
  Pass(4000);
  Pass(2000);  // the second ring is heard in full before the answer
  EXPECT_NE(ReadUntil("CONNECT 19200\r\n").find("RING"), std::string::npos);
  EXPECT_TRUE(modem->GetModemLines().carrierDetect);
}

TEST_F(AnsweringModemTest, ACallerWhoGivesUpStopsTheRinging) {
  ASSERT_TRUE(caller.Call(answerPort));
  ReadUntil("RING\r\n");
  caller.Hangup();
  Pass(10);
  Pass(2000);
  Pass(4000);
  EXPECT_EQ(ReadUntil("RING", 100).find("(timed out)"), 0u);
  Type("ATA\r");
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
}

}  // namespace
}  // namespace korvelt
