#pragma once
// The reference gateway of the crash database (Tools/gateway/vx_gateway.py)
// run as a child process on a free loopback port, keeping its documents in
// an SQLite file in a folder of the test. Stopped and reaped on destruction.
#include <sys/types.h>

#include <string>

namespace TestSupport {

class GatewayProcess {
 public:
  // False when python3 or the gateway script is missing.
  static bool Available();

  // failWith: when not empty, every insert is answered {"error": failWith}.
  explicit GatewayProcess(const std::string& folder, const std::string& failWith = std::string());
  ~GatewayProcess();
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  // True once the gateway said it was listening.
  bool Started() const { return port > 0; }
  // "http://127.0.0.1:<port>", the base URL the framework's setting takes.
  std::string BaseUrl() const;
  // The JSON text of {"documents": [...]} stored in `collection` of
  // `database`, in the order they arrived; empty when the request failed.
  std::string Find(const std::string& database, const std::string& collection) const;
  // What the gateway printed (its start-up line, one line per request).
  std::string Log() const;

 private:
  std::string logPath;
  pid_t pid = -1;
  int port = 0;
};

}  // namespace TestSupport
