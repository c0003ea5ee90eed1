#pragma once
#include <filesystem>
#include <string>

namespace kestrava::test {

// A self-signed certificate for 127.0.0.1 (also in subjectAltName), made with the openssl tool in
// `folder`; valid for 30 days.
struct TestCertificate {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path privateKey;   // PEM, unencrypted
  // SHA-256 of the DER form as `openssl x509 -fingerprint -sha256` prints it ("AB:CD:…").
  std::string fingerprint;
};
TestCertificate MakeTestCertificate(const std::filesystem::path& folder, const std::string& commonName = "127.0.0.1");

}  // namespace kestrava::test
