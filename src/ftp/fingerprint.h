#pragma once
#include <string>
#include <string_view>

namespace kestrava {

// Fingerprints in the forms users already know from other tools, so a stored one can be checked
// against what the server's administrator sends.
//
// TLS: SHA-256 of the certificate (DER), as 32 upper-case hex pairs joined by ":" — the form of
// `openssl x509 -noout -fingerprint -sha256`.
std::string TlsFingerprint(std::string_view certificateDer);
// SSH: "SHA256:" + base64 of the SHA-256 of the public key blob, without padding — exactly what
// `ssh-keygen -l -E sha256` prints.
std::string SshFingerprint(std::string_view publicKeyBlob);

// Whether a stored fingerprint names the presented one. A TLS fingerprint compares its 64 hex
// digits with colons, blanks and letter case ignored; an SSH one ("SHA256:…") compares exactly
// (base64 is case-sensitive), blanks around it and a trailing "=" padding ignored. An empty or
// malformed stored text never matches.
bool FingerprintMatches(const std::string& stored, const std::string& presented);

}  // namespace kestrava
