// A board on loopback that speaks WebSocket through libwebsockets (ws://, or wss:// with
// the certificate and key given): it greets each caller and echoes what it is sent. It
// runs in a child process, killed with the object, so that the library's own teardown
// is no part of the test.
#pragma once

#include <libwebsockets.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace korvelt::testing {

class WebSocketBoard {
 public:
  static constexpr const char* kGreeting = "Welcome to the board\r\n";

  // Empty certificate: plain ws://.
  explicit WebSocketBoard(const std::string& certificate = {}, const std::string& key = {}) {
    int ports[2];
    if (pipe(ports) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ports[0]);
      Serve(certificate, key, ports[1]);
      _exit(0);
    }
    close(ports[1]);
    if (read(ports[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) port = 0;
    close(ports[0]);
  }
  ~WebSocketBoard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  WebSocketBoard(const WebSocketBoard&) = delete;
  WebSocketBoard& operator=(const WebSocketBoard&) = delete;

  uint16_t port = 0;

 private:
  // The child: listens on a port the kernel chose, tells it, and serves until killed.
  static void Serve(const std::string& certificate, const std::string& key, int portPipe) {
    lws_set_log_level(0, nullptr);
    static std::string pending;  // one caller at a time
    static const lws_protocols kProtocols[] = {{"board", Callback, 0, 4096, 0, nullptr, 0},
                                               {nullptr, nullptr, 0, 0, 0, nullptr, 0}};
    lws_context_creation_info info{};
    info.port = 0;
    info.iface = "127.0.0.1";
    info.protocols = kProtocols;
    info.gid = -1;
    info.uid = -1;
    info.user = &pending;
    if (!certificate.empty()) {
      info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
      info.ssl_cert_filepath = certificate.c_str();
      info.ssl_private_key_filepath = key.c_str();
    }
    lws_context* context = lws_create_context(&info);
    uint16_t listening =
        context ? static_cast<uint16_t>(lws_get_vhost_listen_port(lws_get_vhost_by_name(context, "default"))) : 0;
    if (write(portPipe, &listening, sizeof listening) != static_cast<ssize_t>(sizeof listening) || !context) return;
    close(portPipe);
    for (;;) lws_service(context, 0);
  }

  static int Callback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t length) {
    auto* pending = static_cast<std::string*>(lws_context_user(lws_get_context(wsi)));
    switch (reason) {
      case LWS_CALLBACK_ESTABLISHED:
        *pending = kGreeting;
        lws_callback_on_writable(wsi);
        break;
      case LWS_CALLBACK_RECEIVE:
        *pending += "echo:" + std::string(static_cast<const char*>(in), length);
        lws_callback_on_writable(wsi);
        break;
      case LWS_CALLBACK_SERVER_WRITEABLE: {
        std::string frame(LWS_PRE, '\0');
        frame += *pending;
        pending->clear();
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

  pid_t pid_ = -1;
};

}  // namespace korvelt::testing
