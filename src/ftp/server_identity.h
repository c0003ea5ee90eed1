#pragma once
#include <string>

namespace kestrava {

// What a server showed of itself when it could not be verified (TLS certificate not confirmed by
// the system's CA store or not for this host name; SSH host key not in ~/.ssh/known_hosts). Nothing
// of the login was sent to it.
struct ServerIdentity {
  enum class Kind { Tls, Ssh };
  Kind kind = Kind::Tls;
  std::string host;
  int port = 0;
  std::string fingerprint;        // TlsFingerprint / SshFingerprint of what the server presented
  std::string storedFingerprint;  // the profile's fingerprint, "" when none is stored
  // The server presented something else than before: another fingerprint than the stored one, or
  // another host key than ~/.ssh/known_hosts holds for it. Could be an attacker in between.
  bool changed = false;
  std::string knownFingerprint;  // SSH: the key known_hosts holds, when it differs
  // TLS: the certificate's names and validity, as OpenSSL prints them.
  std::string subject;
  std::string issuer;
  std::string validFrom;
  std::string validUntil;
  std::string reason;  // why it did not verify, German
};

}  // namespace kestrava
