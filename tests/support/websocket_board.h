// A board on loopback that speaks WebSocket through libwebsockets (ws://, or wss:// with
// the certificate and key given): it greets each caller and echoes what it is sent.
#pragma once

#include <libwebsockets.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace korvelt::testing {

class WebSocketBoard {
 public:
  static constexpr const char* kGreeting = "Welcome to the board\r\n";

  // Empty certificate: plain ws://.
  WebSocketBoard(const std::string& certificate = {}, const std::string& key = {}) {
    lws_set_log_level(0, nullptr);
    protocols_[0] = {"board", Callback, 0, 4096, 0, this, 0};
    protocols_[1] = {nullptr, nullptr, 0, 0, 0, nullptr, 0};
    lws_context_creation_info info{};
    info.port = 0;  // the kernel chooses
    info.iface = "127.0.0.1";
    info.protocols = protocols_;
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    if (!certificate.empty()) {
      info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
      info.ssl_cert_filepath = certificate.c_str();
      info.ssl_private_key_filepath = key.c_str();
    }
    context_ = lws_create_context(&info);
    if (context_) port = static_cast<uint16_t>(lws_get_vhost_listen_port(lws_get_vhost_by_name(context_, "default")));
    thread_ = std::thread([this] {
      while (!stop_) lws_service(context_, 100);
    });
  }
  ~WebSocketBoard() {
    stop_ = true;
    lws_cancel_service(context_);
    thread_.join();
    lws_context_destroy(context_);
  }
  WebSocketBoard(const WebSocketBoard&) = delete;
  WebSocketBoard& operator=(const WebSocketBoard&) = delete;

  uint16_t port = 0;
  std::atomic<int> callers{0};

 private:
  static int Callback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t length) {
    auto* board = static_cast<WebSocketBoard*>(lws_context_user(lws_get_context(wsi)));
    switch (reason) {
      case LWS_CALLBACK_ESTABLISHED:
        ++board->callers;
        board->pending_ = kGreeting;
        lws_callback_on_writable(wsi);
        break;
      case LWS_CALLBACK_RECEIVE:
        board->pending_ += "echo:" + std::string(static_cast<const char*>(in), length);
        lws_callback_on_writable(wsi);
        break;
      case LWS_CALLBACK_SERVER_WRITEABLE: {
        std::string frame(LWS_PRE, '\0');
        frame += board->pending_;
        board->pending_.clear();
        size_t size = frame.size() - LWS_PRE;
        if (size > 0 && lws_write(wsi, reinterpret_cast<unsigned char*>(frame.data()) + LWS_PRE, size,
                                  LWS_WRITE_BINARY) < static_cast<int>(size))
          return -1;
        break;
      }
      default: break;
    }
    return 0;
  }

  lws_protocols protocols_[2];
  lws_context* context_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string pending_;  // one caller at a time
};

}  // namespace korvelt::testing
