/*
 * Runs the openssl tool twice: once to write a self-signed RSA key and certificate into `folder`,
 * and once to print the certificate's SHA-256 fingerprint. That fingerprint is whatever follows
 * the first "=" in the printed line.
 */
#include "support/tls_certificate.h"

#include <stdexcept>

#include "support/shell_command.h"

namespace kestrava::test {

TestCertificate MakeTestCertificate(const std::filesystem::path& folder, const std::string& commonName) {
  TestCertificate made;
  made.certificate = folder / "server-cert.pem";
  made.privateKey = folder / "server-key.pem";
  RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj " + ShellQuoted("/CN=" + commonName) +
             " -addext " + ShellQuoted("subjectAltName=IP:127.0.0.1") + " -keyout " +
             ShellQuoted(made.privateKey.string()) + " -out " + ShellQuoted(made.certificate.string()) +
             " 2>/dev/null");
  // "sha256 Fingerprint=AB:CD:…" (older versions: "SHA256 Fingerprint=…")
  const std::string line =
      RunCommand("openssl x509 -noout -fingerprint -sha256 -in " + ShellQuoted(made.certificate.string()));
  const auto equals = line.find('=');
  // Without an "=", the output cannot be split, so it is thrown as it stands.
  if (equals == std::string::npos) throw std::runtime_error("unexpected openssl output: " + line);
  made.fingerprint = line.substr(equals + 1);
  // Command output ends in a newline, possibly preceded by a carriage return; both are removed so
  // the fingerprint compares exactly.
  while (!made.fingerprint.empty() && (made.fingerprint.back() == '\n' || made.fingerprint.back() == '\r')) {
    made.fingerprint.pop_back();
  }
  return made;
}

}  // namespace kestrava::test
