// The WebSocket side of the built-in modem, on libwebsockets: a client connection on a
// thread of its own, bridged to a socket pair that the modem reads and writes.
#include "platform/modem/websocket_link.h"

#include <libwebsockets.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace korvelt {

namespace {

constexpr size_t kChunk = 16 * 1024;
// Letting a connection go takes one pass; a few more at most before the context goes.
constexpr int kClosingPasses = 10, kClosingMs = 20;

void SignalFd(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
}

}  // namespace

std::string CertificateFingerprint(const unsigned char* der, size_t length) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, length, digest);
  unsigned char encoded[64];
  int size = EVP_EncodeBlock(encoded, digest, sizeof digest);
  std::string text(reinterpret_cast<char*>(encoded), static_cast<size_t>(size));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

// Everything the library's callback works on, for one call.
struct WebSocketLink::Bridge {
  explicit Bridge(WebSocketLink& owner) : link(owner) {}

  WebSocketLink& link;
  lws* socket = nullptr;        // the WebSocket connection
  lws* stream = nullptr;        // the link's end of the socket pair, adopted as a raw descriptor
  std::deque<uint8_t> toBoard;  // typed bytes waiting for a frame
  std::deque<uint8_t> toModem;  // the board's bytes waiting for room in the socket pair
  bool open = false, closed = false;
  bool closing = false;  // the connection is being let go: its next write closes it
  std::string certificateFingerprint;

  // Writes what the socket pair takes; the board is read again once it has room.
  void DeliverToModem() {
    while (!toModem.empty()) {
      uint8_t block[kChunk];
      size_t count = std::min(toModem.size(), sizeof block);
      std::copy_n(toModem.begin(), count, block);
      ssize_t sent = send(link.linkEnd_, block, count, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) {
        if (stream) lws_callback_on_writable(stream);
        break;
      }
      toModem.erase(toModem.begin(), toModem.begin() + sent);
    }
    if (socket) lws_rx_flow_control(socket, toModem.size() < WebSocketLink::kHeldLimit);
  }

  void ReadFromModem() {
    uint8_t block[kChunk];
    ssize_t got = recv(link.linkEnd_, block, sizeof block, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      closed = true;  // the modem has hung up
      return;
    }
    if (got > 0) toBoard.insert(toBoard.end(), block, block + got);
    if (socket && open) lws_callback_on_writable(socket);
    // Typed bytes are few; a writer far ahead of the board waits for it.
    if (stream) lws_rx_flow_control(stream, toBoard.size() < WebSocketLink::kHeldLimit);
  }

  int SendFrame() {
    if (toBoard.empty()) return 0;
    std::vector<uint8_t> frame(LWS_PRE + std::min(toBoard.size(), kChunk));
    size_t count = frame.size() - LWS_PRE;
    std::copy_n(toBoard.begin(), count, frame.begin() + LWS_PRE);
    if (lws_write(socket, frame.data() + LWS_PRE, count, LWS_WRITE_BINARY) < static_cast<int>(count)) return -1;
    toBoard.erase(toBoard.begin(), toBoard.begin() + static_cast<long>(count));
    if (!toBoard.empty()) lws_callback_on_writable(socket);
    if (stream) lws_rx_flow_control(stream, 1);
    return 0;
  }

  void Failed(std::string why) {
    closed = true;
    link.Finish(WebSocketLink::State::kFailed, std::move(why), certificateFingerprint);
  }

  // The certificate's verdict, taken while OpenSSL checks it. The handshake itself goes
  // on in every case (the library does not free a connection whose check failed); the
  // connection is then dropped before a byte of the request is sent unless trusted.
  // One that no authority vouches for counts only as the certificate the user trusted
  // for this board, and its fingerprint is kept for the question; any other fault (a
  // name that does not match, an expired certificate) refuses it without a question.
  int VerifyCertificate(X509_STORE_CTX* store, int preverified) {
    if (!preverified && !untrusted) untrusted = !Pinned(store);
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 0;
  }

  bool Pinned(X509_STORE_CTX* store) {
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    unsigned char* der = nullptr;
    int length = leaf ? i2d_X509(leaf, &der) : -1;
    if (length <= 0) return false;
    std::string fingerprint = CertificateFingerprint(der, static_cast<size_t>(length));
    OPENSSL_free(der);
    if (!link.settings_.trustedFingerprint.empty() && fingerprint == link.settings_.trustedFingerprint) return true;
    switch (X509_STORE_CTX_get_error(store)) {
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: certificateFingerprint = fingerprint; break;
      default: break;
    }
    return false;
  }

  // Before the request goes out: false drops the connection.
  bool Trusted() {
    if (!untrusted) return true;
    Failed(certificateFingerprint.empty() ? "the board's certificate is not valid for " + link.settings_.host
                                          : "no authority vouches for the board's certificate");
    return false;
  }

  bool untrusted = false;
};

namespace {

int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t length) {
  if (reason == LWS_CALLBACK_OPENSSL_LOAD_EXTRA_CLIENT_VERIFY_CERTS) {
    // The system's authorities (SSL_CERT_FILE and SSL_CERT_DIR when they are set).
    SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(user));
    return 0;
  }
  auto* bridge = static_cast<WebSocketLink::Bridge*>(lws_context_user(lws_get_context(wsi)));
  if (!bridge) return 0;
  switch (reason) {
    case LWS_CALLBACK_OPENSSL_PERFORM_SERVER_CERT_VERIFICATION:
      return bridge->VerifyCertificate(static_cast<X509_STORE_CTX*>(user), static_cast<int>(length));
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER: return bridge->Trusted() ? 0 : -1;
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
      if (!bridge->Trusted()) return -1;
      bridge->open = true;
      if (!bridge->toBoard.empty()) lws_callback_on_writable(wsi);
      break;
    case LWS_CALLBACK_CLIENT_RECEIVE: {
      // Binary and text frames alike: their payload is the board's bytes.
      const auto* bytes = static_cast<const uint8_t*>(in);
      bridge->toModem.insert(bridge->toModem.end(), bytes, bytes + length);
      bridge->DeliverToModem();
      break;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE: return bridge->closing ? -1 : bridge->SendFrame();
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
      if (bridge->closed) break;  // already refused
      bridge->Failed(in ? std::string(static_cast<const char*>(in), strnlen(static_cast<const char*>(in), length))
                        : "the connection failed");
      break;
    case LWS_CALLBACK_CLIENT_CLOSED:
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
      if (reason == LWS_CALLBACK_CLIENT_CLOSED) bridge->socket = nullptr;
      break;
    case LWS_CALLBACK_RAW_RX_FILE: bridge->ReadFromModem(); break;
    case LWS_CALLBACK_RAW_WRITEABLE_FILE: bridge->DeliverToModem(); break;
    case LWS_CALLBACK_RAW_CLOSE_FILE: bridge->stream = nullptr; break;
    default: break;
  }
  return 0;
}

const lws_protocols kProtocols[] = {
    {"korvelt", Callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

WebSocketLink::WebSocketLink(WebSocketSettings settings) : settings_(std::move(settings)) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
    modemEnd_ = pair[0];
    linkEnd_ = pair[1];
  }
  stateFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (modemEnd_ < 0 || stateFd_ < 0) {
    Finish(State::kFailed, "no descriptors left");
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

WebSocketLink::~WebSocketLink() {
  stopping_ = true;
  {
    std::lock_guard lock(contextMutex_);
    if (context_) lws_cancel_service(static_cast<lws_context*>(context_));
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {modemEnd_, linkEnd_, stateFd_})
    if (fd >= 0) close(fd);
}

void WebSocketLink::Settled() {
  uint64_t value = 0;
  [[maybe_unused]] ssize_t got = read(stateFd_, &value, sizeof value);
}

std::string WebSocketLink::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::string WebSocketLink::UntrustedFingerprint() const {
  std::lock_guard lock(mutex_);
  return fingerprint_;
}

void WebSocketLink::Finish(State state, std::string error, std::string fingerprint) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kConnecting && state == State::kFailed) return;
    error_ = std::move(error);
    fingerprint_ = std::move(fingerprint);
  }
  state_ = state;
  SignalFd(stateFd_);
}

void WebSocketLink::Run() {
  lws_set_log_level(0, nullptr);
  Bridge bridge(*this);
  lws_context_creation_info info{};
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = kProtocols;
  info.gid = -1;
  info.uid = -1;
  info.user = &bridge;
  info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
  lws_context* context = lws_create_context(&info);
  if (!context) {
    Finish(State::kFailed, "cannot start WebSocket");
    return;
  }
  {
    std::lock_guard lock(contextMutex_);
    context_ = context;
  }
  lws_sock_file_fd_type descriptor{};
  descriptor.filefd = linkEnd_;
  bridge.stream = lws_adopt_descriptor_vhost(lws_get_vhost_by_name(context, "default"), LWS_ADOPT_RAW_FILE_DESC,
                                             descriptor, kProtocols[0].name, nullptr);
  lws_client_connect_info connect{};
  connect.context = context;
  connect.address = settings_.address.c_str();
  connect.port = settings_.port;
  connect.path = settings_.path.c_str();
  connect.host = settings_.host.c_str();
  connect.origin = settings_.host.c_str();
  connect.protocol = nullptr;
  connect.local_protocol_name = kProtocols[0].name;
  connect.ssl_connection = settings_.tls ? LCCSCF_USE_SSL : 0;
  connect.pwsi = &bridge.socket;
  if (!bridge.stream || !lws_client_connect_via_info(&connect)) {
    if (!bridge.closed) Finish(State::kFailed, "cannot connect");
    bridge.closed = true;
  }
  // The connection is closed through the library before the context goes, so that it
  // frees what the connection holds.
  lws_sorted_usec_list_t wake{};
  for (int closingPasses = 0;;) {
    bool boardGone = bridge.open && !bridge.socket && bridge.toModem.empty();
    bool done = stopping_ || bridge.closed || boardGone;
    if (done) {
      if (!bridge.socket || closingPasses++ == kClosingPasses) break;
      bridge.closing = true;
      lws_callback_on_writable(bridge.socket);
      // The library's wait ends at its own timers only: one brings the next pass.
      lws_sul_schedule(
          context, 0, &wake, [](lws_sorted_usec_list_t*) {}, kClosingMs * (LWS_USEC_PER_SEC / 1000));
    }
    lws_service(context, 0);
    if (bridge.open && state_ == State::kConnecting) Finish(State::kOpen, {});
  }
  lws_sul_cancel(&wake);
  {
    std::lock_guard lock(contextMutex_);
    context_ = nullptr;
  }
  lws_context_destroy(context);
  // The modem reads EOF once the board's last bytes are in.
  shutdown(linkEnd_, SHUT_RDWR);
  if (state_ == State::kConnecting) Finish(State::kFailed, "the connection ended");
}

}  // namespace korvelt
