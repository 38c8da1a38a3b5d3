#pragma once
// s3rver, the S3-compatible server from npm, run as a child process on a free
// loopback port with one bucket, keeping its objects in a folder of the test.
// scripts/install-s3rver.sh installs it into the project (build/node/).
#include <sys/types.h>

#include <string>

namespace TestSupport {

class S3rverProcess {
 public:
  // The s3rver command: $VX_S3RVER, else where the project's script puts it.
  static std::string Command();
  // False when the command (or node, which runs it) is missing.
  static bool Available();

  // Serves `bucket` from `dataFolder` (created when missing); its log goes
  // beside it. allowMismatchedSignatures: accept version 2 signatures that
  // s3rver computes differently (it leaves the Date header out).
  S3rverProcess(const std::string& dataFolder, const std::string& bucket,
                bool allowMismatchedSignatures = false);
  // Stops the server and reaps it.
  ~S3rverProcess();
  S3rverProcess(const S3rverProcess&) = delete;
  S3rverProcess& operator=(const S3rverProcess&) = delete;

  // True once the server said it was listening.
  bool Started() const { return port > 0; }
  // "http://127.0.0.1:<port>".
  std::string Endpoint() const;
  // Where s3rver keeps the bytes of the object `key` (absent until stored).
  std::string ObjectPath(const std::string& key) const;
  // What the server printed (its start-up line, errors).
  std::string Log() const;

 private:
  std::string dataFolder;
  std::string bucket;
  std::string logPath;
  pid_t pid = -1;
  int port = 0;
};

}  // namespace TestSupport
