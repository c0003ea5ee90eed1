#pragma once
#include <string>

#include "ftp/server_identity.h"

namespace kestrava {

// The [Erweitert] key that holds the fingerprint of a server the user trusts.
inline constexpr const char* kFingerprintKey = "Fingerabdruck";

// The question to the user about an unverified server (host, port, fingerprint; for TLS also
// subject, issuer and validity). A changed fingerprint is worded as the warning it is and names
// both fingerprints.
std::string TrustQuestion(const ServerIdentity& server);

// Why a program without a window refused the server, and how the user can store the fingerprint
// after checking it.
std::string UntrustedServerNotice(const ServerIdentity& server);

// The log line after the user trusted a server.
std::string TrustedServerLogLine(const ServerIdentity& server);

}  // namespace kestrava
