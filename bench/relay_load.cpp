// A load client that speaks the relay protocol: N simulated sessions, each a console that
// views and a partner that presents, at the console's rates: the viewing side asks for
// its status every second and posts a pointer position every 250 ms, and the presenting
// side keeps one pointer fetch waiting at the server (held until a post arrives). Every
// request is a new connection, as the consoles make them. Sessions are added in steps;
// at each step the status requests' latencies are measured for a while and their
// median and 99th percentile printed.
//   relay_load --port P [--host 127.0.0.1] [--operator HEX] [--steps 250,500,1000]
//              [--seconds S] [--static PATH]
// With --static the target is a plain web server (the yardstick): every request of a
// session asks for PATH, and no fetch waits.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/crypt_rijndael.h"
#include "support/utilities.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Target {
  tcp::endpoint endpoint;
  std::string staticPath;  // empty: the relay server
};

struct Counters {
  std::vector<double> statusMs;  // latencies of the measuring window
  bool measuring = false;
  std::size_t failures = 0;
  std::size_t requests = 0;
};

// One request on a fresh connection; `done` gets whether a 2xx answer came and the body.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  using Done = std::function<void(bool, const std::string&)>;
  Exchange(net::io_context& io, const Target& target, http::verb verb, std::string path, std::string body,
           Done done)
      : stream_(io), target_(target), done_(std::move(done)) {
    request_.method(verb);
    request_.target(path);
    request_.version(11);
    request_.set(http::field::host, "relay");
    request_.set(http::field::connection, "close");
    request_.body() = std::move(body);
    request_.prepare_payload();
  }
  void Run(std::chrono::milliseconds timeout) {
    stream_.expires_after(timeout);
    stream_.async_connect(target_.endpoint, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->Finish(false);
      http::async_write(self->stream_, self->request_, [self](beast::error_code writeError, std::size_t) {
        if (writeError) return self->Finish(false);
        http::async_read(self->stream_, self->buffer_, self->response_,
                         [self](beast::error_code readError, std::size_t) {
                           self->Finish(!readError && self->response_.result_int() / 100 == 2);
                         });
      });
    });
  }

 private:
  void Finish(bool ok) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    done_(ok, response_.body());
  }
  beast::tcp_stream stream_;
  const Target& target_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
  beast::flat_buffer buffer_;
  Done done_;
};

class Session {
 public:
  Session(net::io_context& io, const Target& target, Counters& counters, std::string viewer, std::string presenter)
      : io_(io),
        target_(target),
        counters_(counters),
        viewer_(std::move(viewer)),
        presenter_(std::move(presenter)),
        status_(io),
        pointer_(io) {}

  void Start(std::mt19937& random) {
    // Sessions do not all ask in the same millisecond.
    status_.expires_after(std::chrono::milliseconds(random() % 1000));
    pointer_.expires_after(std::chrono::milliseconds(random() % 250));
    status_.async_wait([this](beast::error_code ec) { if (!ec) Status(); });
    pointer_.async_wait([this](beast::error_code ec) { if (!ec) Pointer(); });
    if (target_.staticPath.empty()) Fetch();
  }

 private:
  std::string Path(const std::string& id, int code) {
    if (!target_.staticPath.empty()) return target_.staticPath;
    return "/" + id + "/" + std::to_string(code) + "/" + std::to_string(++suffix_);
  }

  void Status() {
    const auto start = Clock::now();
    std::string path = target_.staticPath.empty() ? "/" + viewer_ + "/32/CO//" + std::to_string(++suffix_)
                                                  : target_.staticPath;
    std::make_shared<Exchange>(io_, target_, http::verb::get, std::move(path), std::string(),
                               [this, start](bool ok, const std::string&) {
                                 ++counters_.requests;
                                 if (!ok) ++counters_.failures;
                                 if (counters_.measuring) {
                                   counters_.statusMs.push_back(
                                       std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                                 }
                               })
        ->Run(std::chrono::seconds(10));
    status_.expires_at(status_.expiry() + std::chrono::seconds(1));
    status_.async_wait([this](beast::error_code ec) { if (!ec) Status(); });
  }

  void Pointer() {
    const bool relay = target_.staticPath.empty();
    std::string record("\1\0\0\0\2\0\0\0", 8);
    std::make_shared<Exchange>(io_, target_, relay ? http::verb::post : http::verb::get, Path(viewer_, 42),
                               relay ? record : std::string(),
                               [this](bool ok, const std::string&) {
                                 ++counters_.requests;
                                 if (!ok) ++counters_.failures;
                               })
        ->Run(std::chrono::seconds(10));
    pointer_.expires_at(pointer_.expiry() + std::chrono::milliseconds(250));
    pointer_.async_wait([this](beast::error_code ec) { if (!ec) Pointer(); });
  }

  // The presenting side's pointer fetch: held at the server until a post arrives.
  void Fetch() {
    std::make_shared<Exchange>(io_, target_, http::verb::get, Path(presenter_, 46), std::string(),
                               [this](bool ok, const std::string&) {
                                 ++counters_.requests;
                                 if (ok) return Fetch();
                                 ++counters_.failures;
                                 retry_ = std::make_unique<net::steady_timer>(io_, std::chrono::milliseconds(100));
                                 retry_->async_wait([this](beast::error_code ec) { if (!ec) Fetch(); });
                               })
        ->Run(std::chrono::seconds(10));
  }

  net::io_context& io_;
  const Target& target_;
  Counters& counters_;
  std::string viewer_, presenter_;
  net::steady_timer status_, pointer_;
  std::unique_ptr<net::steady_timer> retry_;
  std::uint64_t suffix_ = 0;
};

// A request made and waited for (room set-up); the body of a 2xx answer or nothing.
std::optional<std::string> Ask(net::io_context& io, const Target& target, const std::string& path) {
  std::optional<std::string> answer;
  bool finished = false;
  std::make_shared<Exchange>(io, target, http::verb::get, path, std::string(),
                             [&](bool ok, const std::string& body) {
                               if (ok) answer = body;
                               finished = true;
                             })
      ->Run(std::chrono::seconds(10));
  while (!finished) io.run_one();
  return answer;
}

double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * double(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
  return values[k];
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1", operatorHex, staticPath;
  unsigned short port = 0;
  int seconds = 10;
  std::vector<int> steps = {250, 500, 1000};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--host") host = value;
    if (option == "--port") port = static_cast<unsigned short>(std::atoi(value.c_str()));
    if (option == "--operator") operatorHex = value;
    if (option == "--seconds") seconds = std::max(1, std::atoi(value.c_str()));
    if (option == "--static") staticPath = value;
    if (option == "--steps") {
      steps.clear();
      std::istringstream list(value);
      for (std::string item; std::getline(list, item, ',');) steps.push_back(std::atoi(item.c_str()));
    }
  }
  if (port == 0 || (staticPath.empty() && operatorHex.empty())) {
    std::cerr << "usage: relay_load --port P (--operator HEX | --static PATH) [--steps a,b,c] [--seconds S]\n";
    return 2;
  }
  net::io_context io(1);
  Target target{tcp::endpoint(net::ip::make_address(host), port), staticPath};
  Counters counters;
  std::vector<std::unique_ptr<Session>> sessions;
  std::mt19937 random(42);
  std::cout << "| sessions | status p50 ms | status p99 ms | requests/s | failed |\n|---|---|---|---|---|\n";
  for (const int step : steps) {
    while (static_cast<int>(sessions.size()) < step) {
      std::string viewer = "v", presenter = "p";
      if (staticPath.empty()) {
        const auto room = Ask(io, target, "/" + operatorHex + "/1/load/0/0/-1/" + std::to_string(sessions.size()));
        const auto fields = room ? qep::SplitText(qep::DecryptFromHex(*room), '|') : std::vector<std::string>{};
        if (fields.size() != 3) {
          std::cerr << "no room: " << (room ? qep::DecryptFromHex(*room) : "no answer") << "\n";
          return 1;
        }
        std::string code = fields[2].substr(fields[2].size() - 6);
        std::reverse(code.begin(), code.end());
        const auto joined = Ask(io, target, "/0/70/" + code + "/" + qep::ToHex("load") + "/1");
        const auto joinFields =
            joined ? qep::SplitText(qep::DecryptFromHex(*joined), '|') : std::vector<std::string>{};
        if (joinFields.size() != 4) {
          std::cerr << "no join\n";
          return 1;
        }
        viewer = fields[1];
        presenter = joinFields[1];
      }
      sessions.push_back(std::make_unique<Session>(io, target, counters, viewer, presenter));
      sessions.back()->Start(random);
    }
    // Two seconds to settle, then the measuring window.
    io.run_for(std::chrono::seconds(2));
    counters.statusMs.clear();
    counters.failures = 0;
    counters.requests = 0;
    counters.measuring = true;
    const auto start = Clock::now();
    io.run_for(std::chrono::seconds(seconds));
    counters.measuring = false;
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double p50 = Percentile(counters.statusMs, 0.5);
    const double p99 = Percentile(counters.statusMs, 0.99);
    std::printf("| %d | %.2f | %.2f | %.0f | %zu |\n", step, p50, p99, double(counters.requests) / took,
                counters.failures);
    std::fflush(stdout);
  }
  return 0;
}
