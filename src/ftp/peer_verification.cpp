#include "ftp/peer_verification.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "ftp/fingerprint.h"

namespace kestrava {

namespace {

// The host of the server field without the brackets of an IPv6 literal.
std::string BareHost(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::string BioText(const std::function<void(BIO*)>& print) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio) return "";
  print(bio.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : "";
}

std::string NameText(const X509_NAME* name) {
  return BioText([name](BIO* bio) { X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253); });
}

std::string TimeText(const ASN1_TIME* time) {
  return BioText([time](BIO* bio) { ASN1_TIME_print(bio, time); });
}

std::string DerOf(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0) return "";
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

std::string Base64Decoded(const std::string& text) {
  std::string out(3 * (text.size() / 4) + 3, '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (length < 0) return "";
  out.resize(static_cast<size_t>(length));
  // EVP_DecodeBlock counts the bytes the padding stands for; they are not part of the key.
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) out.pop_back();
  return out;
}

std::string KeyBytes(const curl_khkey& key) {
  return key.len == 0 ? Base64Decoded(key.key) : std::string(key.key, key.len);
}

// OpenSSL's whole-chain callback: we run the standard check ourselves, then decide.
int VerifyChain(X509_STORE_CTX* context, void* argument) {
  return static_cast<PeerVerification*>(argument)->CheckTlsChain(context) ? 1 : 0;
}

CURLcode ContextCallback(CURL*, void* sslContext, void* argument) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), &VerifyChain, argument);
  return CURLE_OK;
}

int KeyCallback(CURL*, const curl_khkey* knownKey, const curl_khkey* foundKey, enum curl_khmatch match,
                void* argument) {
  return static_cast<PeerVerification*>(argument)->CheckSshKey(knownKey, foundKey, static_cast<int>(match));
}

}  // namespace

std::string KnownHostsFile() {
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0') {
    home = variable;
  } else if (const passwd* account = getpwuid(getuid())) {
    home = account->pw_dir;
  }
  return home + "/.ssh/known_hosts";
}

PeerVerification::PeerVerification(const ServerEndpoint& endpoint, std::string storedFingerprint)
    : endpoint_(endpoint), storedFingerprint_(std::move(storedFingerprint)) {}

int PeerVerification::Apply(void* easyHandle) {
  CURL* easy = static_cast<CURL*>(easyHandle);
  CURLcode failed = CURLE_OK;
  const auto set = [&failed](CURLcode result) {
    if (failed == CURLE_OK) failed = result;
  };
  if (UsesTls(endpoint_.scheme)) {
    // Explicit TLS must never fall back to plain FTP: control and data connection, or nothing.
    set(curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)));
    // Peer verification stays on (OpenSSL then fails the handshake when our check says no); the
    // host name is checked inside that check, so that a stored fingerprint can stand for it.
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &ContextCallback));
    set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this));
    // libcurl keeps the CA store it built from its bundle file in the multi handle for later
    // connections, but only when no CA folder is set as well. Built with both (as on Debian), it
    // parses the whole bundle again for every data connection: some 25 ms per file. Where there is
    // a bundle, it alone is the trust store; the folder only ever adds CAs, never takes one away.
    char* bundle = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr && *bundle != '\0') {
      set(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
    }
    // Servers that insist on the control connection's TLS session for every data connection
    // (vsftpd's default) refuse the second file of a session with "522" under TLS 1.3 as this
    // libcurl does it; TLS 1.2 keeps one session for all of them.
    set(curl_easy_setopt(easy, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2)));
  } else if (endpoint_.scheme == ServerScheme::Sftp) {
    knownHostsFile_ = KnownHostsFile();
    set(curl_easy_setopt(easy, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD)));
    set(curl_easy_setopt(easy, CURLOPT_SSH_KNOWNHOSTS, knownHostsFile_.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_SSH_KEYFUNCTION, &KeyCallback));
    set(curl_easy_setopt(easy, CURLOPT_SSH_KEYDATA, this));
  }
  return static_cast<int>(failed);
}

bool PeerVerification::CheckTlsChain(void* storeContext) {
  auto* context = static_cast<X509_STORE_CTX*>(storeContext);
  X509* leaf = X509_STORE_CTX_get0_cert(context);
  if (leaf == nullptr) return false;

  // The standard check: chain to a CA of the system, valid now, issued for this host or address.
  const std::string host = BareHost(endpoint_.host);
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context);
  if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) != 1) {
    X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size());
  }
  if (X509_verify_cert(context) == 1) return true;
  const std::string reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));

  const std::string fingerprint = TlsFingerprint(DerOf(leaf));
  if (FingerprintMatches(storedFingerprint_, fingerprint)) {
    // Pinned by the user: the result OpenSSL keeps for the connection must say so too, or curl
    // refuses it after the handshake.
    X509_STORE_CTX_set_error(context, X509_V_OK);
    return true;
  }
  ServerIdentity identity;
  identity.kind = ServerIdentity::Kind::Tls;
  identity.host = host;
  identity.port = endpoint_.port;
  identity.fingerprint = fingerprint;
  identity.storedFingerprint = storedFingerprint_;
  identity.changed = !storedFingerprint_.empty();
  identity.subject = NameText(X509_get_subject_name(leaf));
  identity.issuer = NameText(X509_get_issuer_name(leaf));
  identity.validFrom = TimeText(X509_get0_notBefore(leaf));
  identity.validUntil = TimeText(X509_get0_notAfter(leaf));
  identity.reason = reason;
  refused_ = identity;
  return false;
}

int PeerVerification::CheckSshKey(const void* knownKey, const void* foundKey, int match) {
  const auto* known = static_cast<const curl_khkey*>(knownKey);
  const auto* found = static_cast<const curl_khkey*>(foundKey);
  if (match == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
  if (found == nullptr) return CURLKHSTAT_REJECT;
  const std::string fingerprint = SshFingerprint(KeyBytes(*found));
  if (FingerprintMatches(storedFingerprint_, fingerprint)) return CURLKHSTAT_FINE;

  ServerIdentity identity;
  identity.kind = ServerIdentity::Kind::Ssh;
  identity.host = BareHost(endpoint_.host);
  identity.port = endpoint_.port;
  identity.fingerprint = fingerprint;
  identity.storedFingerprint = storedFingerprint_;
  if (match == CURLKHMATCH_MISMATCH && known != nullptr) {
    identity.knownFingerprint = SshFingerprint(KeyBytes(*known));
    identity.reason = "anderer Host-Schlüssel als in " + knownHostsFile_;
  } else {
    identity.reason = "nicht in " + knownHostsFile_;
  }
  identity.changed = !storedFingerprint_.empty() || match == CURLKHMATCH_MISMATCH;
  refused_ = identity;
  return CURLKHSTAT_REJECT;
}

std::string PeerVerification::RefusalDetail() const {
  if (!refused_) return "";
  std::string text = "Server nicht bestätigt, Fingerabdruck " + refused_->fingerprint;
  if (!refused_->storedFingerprint.empty()) text += ", gespeichert ist " + refused_->storedFingerprint;
  if (!refused_->knownFingerprint.empty()) text += ", bekannt ist " + refused_->knownFingerprint;
  if (!refused_->reason.empty()) text += "; " + refused_->reason;
  return text;
}

}  // namespace kestrava
