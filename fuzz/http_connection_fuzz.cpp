// The relay's HTTP front end, a whole connection at a time: the input's bytes (requests,
// pipelined or cut off, with any headers, bodies and chunking) go into a socket pair the
// server serves as an accepted connection. Whatever comes back must be HTTP answers.
#include <cstdlib>

#include "net/http_server.h"
#include "socket_pair.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qep::relay::HttpServer;
  static qep::fuzz::ServedRelay<HttpServer> served([](qep::fuzz::RelayWorld& world) {
    auto options = qep::fuzz::LoopbackOptions<qep::relay::HttpServerOptions>();
    // Small enough that inputs reach the body, header and in-flight limits.
    options.maxBodyBytes = 64 << 10;
    options.maxHeaderBytes = 2048;
    options.maxInFlightBytes = 128 << 10;
    options.maxInFlightBytesPerAddress = 96 << 10;
    return std::make_unique<HttpServer>(world.service, options);
  });
  const auto exchange = served.Connect(data, size);
  if (!exchange.answer.empty() && exchange.answer.rfind("HTTP/1.", 0) != 0) std::abort();
  return 0;
}
