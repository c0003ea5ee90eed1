/*
 * Returns the first reason found: a login in the server field, then a TLS scheme while passive FTP
 * is switched off.
 */
#include "engine/connection_checks.h"

#include "util/server_address.h"

namespace kestrava {

namespace {

const char* const kActiveTlsText =
    "Aktives FTP ist mit verschlüsselten Verbindungen (ftpes://, ftps://) nicht möglich: die Dateien kämen leer "
    "auf dem Server an. Bitte schalten Sie \"Passives FTP\" ein.";

}  // namespace

std::optional<std::string> ConnectionRefusal(const Settings& settings) {
  const std::string server = settings.Text(Field::ServerName);
  // Tested first, so the field's scheme is never parsed while it holds a login.
  if (ServerFieldHoldsLogin(server)) return std::string(kServerFieldLoginText);
  if (UsesTls(SplitServerScheme(server).scheme) && !settings.Checked(Check::PassivFtp)) {
    return std::string(kActiveTlsText);
  }
  return std::nullopt;
}

}  // namespace kestrava
