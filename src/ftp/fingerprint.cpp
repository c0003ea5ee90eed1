/*
 * Computes SHA-256 fingerprints of TLS certificates and SSH public keys, and checks a stored
 * fingerprint against a presented one. Both forms hash through the one EVP digest helper; TLS
 * renders colon-joined upper-case hex, SSH renders "SHA256:" plus unpadded base64. Matching picks
 * the rule from the presented text's prefix.
 */
#include "ftp/fingerprint.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace kestrava {

namespace {

std::string Sha256(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The 64 hex digits of a TLS fingerprint in lower case, or "" when the text is not one.
std::string HexDigits(const std::string& text) {
  std::string digits;
  for (const unsigned char c : text) {
    if (c == ':' || c == ' ') continue;
    if (!std::isxdigit(c)) return "";
    digits += static_cast<char>(std::tolower(c));
  }
  // SHA-256 gives 32 bytes, so 64 digits; a 40-digit SHA-1 fingerprint yields "" and never
  // matches.
  return digits.size() == 64 ? digits : "";
}

constexpr std::string_view kSshPrefix = "SHA256:";

}  // namespace

std::string TlsFingerprint(std::string_view certificateDer) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // 32 bytes give 32 hex pairs plus 31 colons, 95 characters.
  for (const unsigned char byte : Sha256(certificateDer)) {
    if (!text.empty()) text += ':';
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

std::string SshFingerprint(std::string_view publicKeyBlob) {
  const std::string digest = Sha256(publicKeyBlob);
  // 32 digest bytes need 4 * 11 = 44 base64 characters, plus one for the NUL that EVP_EncodeBlock
  // writes; its one trailing "=" is then stripped, leaving 43.
  std::string encoded(4 * ((digest.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(digest.data()), static_cast<int>(digest.size()));
  encoded.resize(static_cast<std::size_t>(length));
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return std::string(kSshPrefix) + encoded;
}

bool FingerprintMatches(const std::string& stored, const std::string& presented) {
  std::string wanted = Trimmed(stored);
  if (wanted.empty()) return false;
  if (presented.starts_with(kSshPrefix)) {
    if (!wanted.starts_with(kSshPrefix)) return false;
    while (wanted.back() == '=') wanted.pop_back();
    return wanted == presented;
  }
  const std::string digits = HexDigits(wanted);
  // Checking digits for emptiness keeps two malformed texts, both reduced to "", from matching.
  return !digits.empty() && digits == HexDigits(presented);
}

}  // namespace kestrava
