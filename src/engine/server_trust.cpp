/*
 * Builds the German texts for a server whose TLS certificate or host key could not be verified:
 * the question shown in a window, the notice for a run without a window, and the log line after
 * the user trusted it. Details lists host and port, subject, issuer and validity for TLS, the
 * SHA-256 fingerprint, and a reason when there is one. When changed is set, the question becomes a
 * warning that names the earlier and the new fingerprint.
 */
#include "engine/server_trust.h"

namespace kestrava {

namespace {

// Every line of these texts ends in CR LF.
const char* const kCrLf = "\r\n";

std::string HostAndPort(const ServerIdentity& server) { return server.host + ":" + std::to_string(server.port); }

std::string What(const ServerIdentity& server) {
  // Any kind other than Tls is worded as a host key.
  return server.kind == ServerIdentity::Kind::Tls ? "Zertifikat" : "Host-Schlüssel";
}

std::string Details(const ServerIdentity& server) {
  std::string text = "Server: " + HostAndPort(server) + kCrLf;
  if (server.kind == ServerIdentity::Kind::Tls) {
    text += "Ausgestellt für: " + server.subject + kCrLf;
    text += "Ausgestellt von: " + server.issuer + kCrLf;
    text += "Gültig von " + server.validFrom + " bis " + server.validUntil + kCrLf;
  }
  text += "Fingerabdruck (SHA-256): " + server.fingerprint + kCrLf;
  if (!server.reason.empty()) text += "Grund: " + server.reason + kCrLf;
  return text;
}

std::string Before(const ServerIdentity& server) {
  // The earlier fingerprint is the stored one when set, otherwise knownFingerprint.
  return !server.storedFingerprint.empty() ? server.storedFingerprint : server.knownFingerprint;
}

}  // namespace

std::string TrustQuestion(const ServerIdentity& server) {
  if (server.changed) {
    return "WARNUNG: Der Server " + HostAndPort(server) + " weist sich mit einem anderen " + What(server) +
           " aus als bisher!" + kCrLf + kCrLf + "Bisheriger Fingerabdruck: " + Before(server) + kCrLf +
           "Neuer Fingerabdruck:      " + server.fingerprint + kCrLf + kCrLf + Details(server) + kCrLf +
           "Das kann ein Angriff sein, bei dem sich jemand zwischen Sie und Ihren Server stellt. Vertrauen Sie dem "
           "neuen Fingerabdruck nur, wenn Ihr Anbieter Ihnen die Änderung bestätigt hat." +
           kCrLf + kCrLf + "Dem neuen Fingerabdruck trotzdem vertrauen?";
  }
  // An unchanged server is asked about plainly. The question says that no user name or password
  // has been sent yet.
  return "Der Server " + HostAndPort(server) + " konnte nicht überprüft werden." + kCrLf + kCrLf + Details(server) +
         kCrLf +
         "Vergleichen Sie den Fingerabdruck mit dem, den Ihr Anbieter nennt. Benutzername und Passwort "
         "wurden noch nicht gesendet." +
         kCrLf + kCrLf + "Diesem Server vertrauen und den Fingerabdruck in den Einstellungen speichern?";
}

std::string UntrustedServerNotice(const ServerIdentity& server) {
  // The changed case names the earlier fingerprint inline instead of on its own line. Both cases
  // end with the command line that stores the new fingerprint under kFingerprintKey.
  std::string text = (server.changed ? "WARNUNG: Der Server " + HostAndPort(server) + " weist sich mit einem anderen " +
                                           What(server) + " aus als bisher (bisher " + Before(server) + ")."
                                     : "Der Server " + HostAndPort(server) + " konnte nicht überprüft werden.") +
                     kCrLf + "Fingerabdruck (SHA-256): " + server.fingerprint + kCrLf +
                     "Ohne Fenster wird keinem Server ungefragt vertraut; es wurde nichts gesendet." + kCrLf +
                     "Wenn Sie den Fingerabdruck geprüft haben, speichern Sie ihn mit:" + kCrLf +
                     "ftp-kestrava --einrichten DATEI " + kFingerprintKey + "=" + server.fingerprint;
  return text;
}

std::string TrustedServerLogLine(const ServerIdentity& server) {
  return "Fingerabdruck von " + HostAndPort(server) + " als vertrauenswürdig gespeichert: " + server.fingerprint;
}

}  // namespace kestrava
