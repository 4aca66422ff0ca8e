// The WebSocket side of the built-in modem (RFC 6455 through libwebsockets, TLS through
// OpenSSL for wss://): the board's byte stream carried in binary frames. The library runs
// its own loop on a thread of the link; the modem sees the call as a plain stream socket
// (one end of a socket pair) and a descriptor that says when the handshake has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace korvelt {

struct WebSocketSettings {
  std::string host;     // for the Host header and the certificate's name
  std::string address;  // the numeric address to connect to
  uint16_t port = 80;
  std::string path = "/";
  bool tls = false;
  // The SHA256 fingerprint ("SHA256:...") of a certificate the user has trusted for this
  // board although no authority vouches for it; empty: the system's authorities only.
  std::string trustedFingerprint;
};

class WebSocketLink {
 public:
  enum class State : uint8_t { kConnecting, kOpen, kFailed };
  // Bytes held for the modem before the link stops reading the board.
  static constexpr size_t kHeldLimit = 256 * 1024;

  explicit WebSocketLink(WebSocketSettings settings);
  ~WebSocketLink();
  WebSocketLink(const WebSocketLink&) = delete;
  WebSocketLink& operator=(const WebSocketLink&) = delete;

  // The modem's end of the stream, handed over once (the taker closes it). EOF on it
  // when the board has closed; closing it hangs up.
  int TakeStreamFd() { return std::exchange(modemEnd_, -1); }
  // Readable when the state has changed; Settled drains it.
  int StateFd() const { return stateFd_; }
  void Settled();
  State GetState() const { return state_.load(); }
  std::string Error() const;
  // When the failure was a certificate that no authority vouches for: its fingerprint.
  std::string UntrustedFingerprint() const;

  // The library's side; public for its C callback.
  struct Bridge;

 private:
  void Run();
  void Finish(State state, std::string error, std::string fingerprint = {});

  WebSocketSettings settings_;
  int modemEnd_ = -1, linkEnd_ = -1, stateFd_ = -1;
  std::atomic<State> state_{State::kConnecting};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string error_, fingerprint_;
  void* context_ = nullptr;  // lws_context, for lws_cancel_service from the modem's thread
  std::mutex contextMutex_;
  std::thread thread_;
  friend struct Bridge;
};

// "SHA256:" and the unpadded base64 of the DER certificate's SHA-256 digest.
std::string CertificateFingerprint(const unsigned char* der, size_t length);

}  // namespace korvelt
