#pragma once

// The peer of the round-trip benchmarks: a cpp-httplib server on 127.0.0.1, on a port of
// the system's choosing, with TCP_NODELAY on and keep-alive without a request limit, so
// every figure measures one reused connection. Its users link cpp-httplib with the flags
// pkg-config gives (Debian ships it as a compiled library).

#include <httplib.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace bench {

class LoopbackServer {
 public:
  // `routes` registers the handlers; the server is listening when the constructor returns.
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1'000'000);
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard<std::mutex> lock(mutex_);
      clientPorts_.insert(req.remote_port);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      std::fprintf(stderr, "bench: no loopback port to listen on\n");
      std::exit(1);
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port><path>"; path starts with '/'.
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // How many connections have carried requests so far (their distinct client ports): a
  // benchmark that reuses its connection adds at most one.
  std::size_t connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clientPorts_.size();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::set<int> clientPorts_;
};

// A curl write callback that appends to the std::string passed as its user data.
inline size_t appendToString(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace bench
