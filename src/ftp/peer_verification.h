#pragma once
// Verifies the server of a TLS or SSH connection before curl sends the login. Internal to src/ftp
// (sees curl and OpenSSL).
//
// TLS: the certificate chain against the system's CA store and the host name (or IP address) of
// the server field; SSH: the host key against ~/.ssh/known_hosts for host and port. A server that
// does not verify is accepted only when it presents the stored fingerprint. Otherwise the
// handshake is refused inside curl's callback, so no USER/PASS or SSH authentication goes out, and
// what the server presented is kept for the question to the user.
#include <optional>
#include <string>

#include "ftp/server_identity.h"
#include "util/server_address.h"

namespace kestrava {

class PeerVerification {
 public:
  PeerVerification(const ServerEndpoint& endpoint, std::string storedFingerprint);
  PeerVerification(const PeerVerification&) = delete;
  PeerVerification& operator=(const PeerVerification&) = delete;

  // Sets the options of the easy handle (a CURL*) for the endpoint's scheme; plain FTP gets none.
  // Returns the first CURLcode that failed, 0 when all were set. The object must outlive every
  // perform on the handle.
  int Apply(void* easyHandle);

  // The server was refused because it did not verify; what it presented.
  const std::optional<ServerIdentity>& Refused() const { return refused_; }
  // For the error text: which fingerprint was refused, and the stored one when they differ.
  std::string RefusalDetail() const;

  // Called by the callbacks (public only for them).
  bool CheckTlsChain(void* storeContext);
  int CheckSshKey(const void* knownKey, const void* foundKey, int match);

 private:
  ServerEndpoint endpoint_;
  std::string storedFingerprint_;
  std::string knownHostsFile_;
  std::optional<ServerIdentity> refused_;
};

// $HOME/.ssh/known_hosts (the account's home when HOME is unset).
std::string KnownHostsFile();

}  // namespace kestrava
