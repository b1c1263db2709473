// Certificates made at test time with the `openssl` command: a self-signed
// certificate for 127.0.0.1 (its own authority) and its key, in PEM files of
// a test's folder. A test's server presents it; a client trusts it by using
// the certificate file as its authorities file.
#pragma once

#include <string>

#include "support/CliProcess.h"
#include "support/TestFiles.h"

namespace testsupport {

struct TestCert {
  std::string cert;  // PEM certificate
  std::string key;   // PEM private key
  std::string error; // openssl's complaint when it could not be made
  bool ok() const { return error.empty(); }
};

// DIR/NAME.pem and DIR/NAME.key, valid for a day, for the IP address 127.0.0.1.
inline TestCert makeLoopbackCert(const std::string& dir, const std::string& name) {
  TestCert made{dir + "/" + name + ".pem", dir + "/" + name + ".key", ""};
  CliChild child = spawnProgram("/usr/bin/openssl",
                                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                 "-keyout", made.key, "-out", made.cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                                 "-addext", "subjectAltName=IP:127.0.0.1"},
                                dir, "openssl-" + name);
  if (child.pid <= 0 || waitForExit(child, 60) != 0) made.error = "openssl failed: " + readFile(child.err);
  return made;
}

}  // namespace testsupport
