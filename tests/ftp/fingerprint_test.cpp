/*
 * Checks that SshFingerprint and TlsFingerprint give the same text that ssh-keygen and openssl
 * give for a freshly made key or certificate. It also checks that FingerprintMatches accepts the
 * ways users write a stored fingerprint and rejects values that differ. The SSH test runs once for
 * each key type in the instantiation list, and each case builds its inputs with shell commands
 * inside a temporary directory.
 */
#include "ftp/fingerprint.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/tls_certificate.h"

namespace kestrava {
namespace {

using test::RunCommand;
using test::ShellQuoted;
using test::TempDir;

class SshFingerprintTest : public ::testing::TestWithParam<const char*> {};

// The key blob is what the server presents; ssh-keygen's own listing is the reference.
TEST_P(SshFingerprintTest, EqualsWhatSshKeygenPrints) {
  TempDir dir;
  const std::string key = dir.Full("key");
  // Makes a new key pair quietly with an empty passphrase; GetParam supplies the key type.
  RunCommand(std::string("ssh-keygen -q -N '' -t ") + GetParam() + " -f " + ShellQuoted(key));
  // The second space-separated field of the .pub line is the base64 key blob, and decoding it
  // gives the raw bytes that SshFingerprint hashes.
  const std::string blob = RunCommand("cut -d' ' -f2 " + ShellQuoted(key + ".pub") + " | base64 -d");
  std::istringstream listed(RunCommand("ssh-keygen -l -E sha256 -f " + ShellQuoted(key + ".pub")));
  std::string bits;
  std::string expected;
  // The listing starts with the bit count and then the fingerprint, so two whitespace reads leave
  // the fingerprint in expected.
  listed >> bits >> expected;

  // A failed or unexpected listing stops here instead of showing up later as a fingerprint
  // mismatch.
  ASSERT_EQ(expected.rfind("SHA256:", 0), 0u) << expected;
  EXPECT_EQ(SshFingerprint(blob), expected);
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, SshFingerprintTest, ::testing::Values("ed25519", "rsa", "ecdsa"));

TEST(TlsFingerprintTest, EqualsWhatOpensslPrintsForTheDerCertificate) {
  TempDir dir;
  const auto made = test::MakeTestCertificate(dir.Path());
  const std::string der = RunCommand("openssl x509 -outform DER -in " + ShellQuoted(made.certificate.string()));

  EXPECT_EQ(TlsFingerprint(der), made.fingerprint);
  EXPECT_EQ(TlsFingerprint(der).size(), 95u);  // 32 pairs, 31 colons
}

TEST(FingerprintMatchesTest, ComparesTheWayUsersWriteThem) {
  const std::string tls =
      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
  const std::string ssh = "SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8";
  // The TLS rows vary colons, case and surrounding spaces of a hex fingerprint. The SSH rows show
  // that trailing padding is tolerated but a case change in base64 is not. Mixing the two kinds
  // never matches.
  const struct {
    std::string stored;
    std::string presented;
    bool matches;
  } cases[] = {
      {tls, tls, true},
      {"abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789", tls, true},  // no colons, lower case
      {" " + tls + " ", tls, true},
      {tls.substr(0, tls.size() - 2) + "88", tls, false},  // one digit differs
      {tls.substr(3), tls, false},                         // too short
      {"", tls, false},
      {ssh, ssh, true},
      {ssh + "=", ssh, true},                                              // padding some tools print
      {"SHA256:nthbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8", ssh, false},  // base64 keeps its case
      {tls, ssh, false},
      {ssh, tls, false},
      {"", ssh, false},
  };
  // Streaming the stored value names the failing row, since all rows share one assertion.
  for (const auto& c : cases) EXPECT_EQ(FingerprintMatches(c.stored, c.presented), c.matches) << c.stored;
}

}  // namespace
}  // namespace kestrava
