/*
 * Builds the user's German error text for a failure. FtpMessage scores each row of a table keyed
 * by curl code, operation name and the server's three-digit reply code, and picks the message of
 * the best match. FtpErrorText then joins the operation, the number, that message, an optional
 * detail and the reply line. ReplyCodeOf reads the reply code from the reply line.
 * LocalFileErrorText turns the errno of a failed local file access into a short German reason.
 */
#include "ftp/ftp_error_text.h"

#include <cctype>
#include <cerrno>

namespace kestrava {

namespace {

// Wildcard for curl and reply codes in a row. ReplyCodeOf also yields 0 for a missing or
// unreadable reply, so such a reply can only match rows whose reply code is kAny.
constexpr int kAny = 0;

// What the user reads after "Message:". Each text says what failed in the user's terms; the curl code
// stays in the error text as the number, and the server's own reply follows on the next line.
// New failure kinds add a row here (curl code, step, reply code), never a text elsewhere.
constexpr FtpMessageRow kRows[] = {
    // The server turns the connection away, whatever curl made of it.
    {kAny, nullptr, 421, "Der Server nimmt zurzeit keine Verbindung an (zu viele Verbindungen)"},
    // Disk full, in any step that writes on the server.
    {kAny, nullptr, 452, "Auf dem Server ist kein Speicherplatz mehr frei"},
    {kAny, nullptr, 552, "Auf dem Server ist kein Speicherplatz mehr frei"},
    // What the server says while a file is stored or renamed to its final name.
    {kAny, kOpPutFile, 550, "Der Server hat das Hochladen abgelehnt (keine Schreibberechtigung)"},
    {kAny, kOpPutFile, 553, "Der Server hat das Hochladen abgelehnt (Dateiname dort nicht erlaubt)"},
    {kAny, kOpCreateDirectory, 553,
     "Der Server hat das Anlegen des Verzeichnisses abgelehnt (Name dort nicht erlaubt)"},

    {1, nullptr, kAny, "Dieses Protokoll wird nicht unterstützt"},
    {2, nullptr, kAny, "Die Netzwerkfunktionen ließen sich nicht starten"},
    {3, nullptr, kAny, "Angabe nicht verwendbar"},
    {4, nullptr, kAny, "Diese Funktion fehlt in der installierten Netzwerkbibliothek"},
    {5, nullptr, kAny, "Der Name des Proxy-Servers wurde nicht gefunden"},
    {6, nullptr, kAny, "Der Servername wurde nicht gefunden"},
    {7, nullptr, kAny, "Keine Verbindung zum Server möglich (nicht erreichbar oder Verbindung abgelehnt)"},
    {8, nullptr, kAny, "Der Server hat unerwartet geantwortet"},
    {9, nullptr, kAny, "Der Server hat den Zugriff verweigert"},
    {9, kOpChangeDirectory, kAny, "Das Verzeichnis auf dem Server fehlt oder ist nicht zugänglich"},
    {10, nullptr, kAny, "Der Server hat die Datenverbindung nicht aufgebaut (aktiver Modus)"},
    {11, nullptr, kAny, "Der Server hat unerwartet auf das Passwort geantwortet"},
    {12, nullptr, kAny, "Der Server hat die Datenverbindung nicht rechtzeitig aufgebaut (aktiver Modus)"},
    {13, nullptr, kAny, "Die Datenverbindung zum Server ließ sich nicht herstellen (passiver Modus)"},
    {14, nullptr, kAny, "Die Datenverbindung zum Server ließ sich nicht herstellen (passiver Modus)"},
    {15, nullptr, kAny, "Die Datenverbindung zum Server ließ sich nicht herstellen (passiver Modus)"},
    {17, nullptr, kAny, "Der Server hat die Übertragungsart (Text oder binär) abgelehnt"},
    {18, nullptr, kAny, "Die Übertragung endete unvollständig"},
    // 21: the server refused one of our own commands; the step tells which.
    {21, nullptr, kAny, "Der Server hat einen Schritt des Vorgangs abgelehnt"},
    {21, kOpChangeDirectory, kAny, "Das Verzeichnis auf dem Server fehlt oder ist nicht zugänglich"},
    {21, kOpDeleteFile, kAny, "Der Server hat das Löschen der Datei abgelehnt"},
    {21, kOpCreateDirectory, kAny, "Der Server hat das Anlegen des Verzeichnisses abgelehnt"},
    {21, kOpPutFile, kAny, "Der Server hat das Hochladen abgelehnt"},
    {23, nullptr, kAny, "Empfangene Daten ließen sich nicht speichern"},
    {25, nullptr, kAny, "Der Server hat das Hochladen abgelehnt"},
    {26, nullptr, kAny, "Die lokale Datei ließ sich nicht lesen"},
    {27, nullptr, kAny, "Nicht genug Arbeitsspeicher"},
    {28, nullptr, kAny, "Zeitüberschreitung: Der Server hat nicht rechtzeitig geantwortet"},
    {28, kOpPutFile, kAny, "Zeitüberschreitung: Die Übertragung kam zu lange nicht voran"},
    {30, nullptr, kAny, "Der Server hat den aktiven Modus abgelehnt"},
    {35, nullptr, kAny, "Die verschlüsselte Verbindung ließ sich nicht aufbauen"},
    {42, nullptr, kAny, "Vorgang abgebrochen"},
    {43, nullptr, kAny, "Interner Fehler beim Einrichten der Verbindung"},
    {48, nullptr, kAny, "Interner Fehler beim Einrichten der Verbindung"},
    {52, nullptr, kAny, "Der Server hat die Verbindung ohne Antwort geschlossen"},
    {55, nullptr, kAny, "Die Verbindung zum Server ist abgebrochen (Senden gescheitert)"},
    {56, nullptr, kAny, "Die Verbindung zum Server ist abgebrochen (Empfang gescheitert)"},
    {58, nullptr, kAny, "Das eigene Zertifikat ist nicht verwendbar"},
    {59, nullptr, kAny, "Mit dem Server ließ sich kein gemeinsames Verschlüsselungsverfahren finden"},
    {60, nullptr, kAny,
     "Die Echtheit des Servers ließ sich nicht bestätigen (Zertifikat oder Host-Schlüssel ungültig oder unbekannt)"},
    {63, nullptr, kAny, "Die Datei ist für den Server zu groß"},
    {64, nullptr, kAny, "Der Server bietet keine verschlüsselte Verbindung an"},
    {67, nullptr, kAny, "Anmeldung abgelehnt: Benutzername oder Passwort ist falsch"},
    {77, nullptr, kAny, "Die Zertifikate des Systems ließen sich nicht lesen"},
    {78, nullptr, kAny, "Die Datei gibt es auf dem Server nicht"},
    {78, kOpChangeDirectory, kAny, "Das Verzeichnis auf dem Server fehlt oder ist nicht zugänglich"},
    {79, nullptr, kAny, "Fehler in der SSH-Verbindung"},
    {80, nullptr, kAny, "Die verschlüsselte Verbindung ließ sich nicht ordnungsgemäß beenden"},
    {83, nullptr, kAny, "Der Aussteller des Server-Zertifikats ist nicht vertrauenswürdig"},
    {90, nullptr, kAny, "Der Schlüssel des Servers stimmt nicht mit dem gespeicherten überein"},
    {91, nullptr, kAny, "Das Zertifikat des Servers ist gesperrt oder sein Status unbekannt"},
    {94, nullptr, kAny, "Die Anmeldung ist gescheitert"},
    {98, nullptr, kAny, "Der Server verlangt ein eigenes Zertifikat"},
};

// Returned when no row matches at all, for example curl code 16 with no reply code that has a row
// of its own.
constexpr const char* kUnknownMessage = "Unerwarteter Fehler der Netzwerkverbindung";

// Reads the three leading digits: "550 No access" gives 550. A reply shorter than three
// characters, or with a non-digit among them, gives 0. Only the first three characters count, so
// "5501" still gives 550.
int ReplyCodeOf(std::string_view reply) {
  if (reply.size() < 3) return 0;
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(reply[i]))) return 0;
    code = code * 10 + (reply[i] - '0');
  }
  return code;
}

}  // namespace

// The whole table as a read-only span, in table order.
std::span<const FtpMessageRow> FtpMessageRows() { return kRows; }

// Every matching row gets a weight of 4 for a reply code, 2 for a curl code and 1 for an
// operation, and the heaviest wins. A tie keeps the earlier row, since only a strictly greater
// weight replaces it. Example: curl code 21 in kOpChangeDirectory with "550 ..." skips the 550 row
// (it needs kOpPutFile). It then matches the plain 21 row with weight 2 and the kOpChangeDirectory
// row with weight 3, which wins.
std::string FtpMessage(int errorNumber, std::string_view operation, std::string_view serverReply) {
  const int replyCode = ReplyCodeOf(serverReply);
  const FtpMessageRow* best = nullptr;
  int bestWeight = -1;
  for (const FtpMessageRow& row : kRows) {
    if (row.curlCode != kAny && row.curlCode != errorNumber) continue;
    // Compares the text of the names, not the pointers, so an operation passed as a separate
    // string still matches.
    if (row.operation != nullptr && operation != row.operation) continue;
    if (row.replyCode != kAny && row.replyCode != replyCode) continue;
    // Example: curl code 28 with reply "421 ..." matches the 421 row (4) and a 28 row (2 or 3), so
    // the connection text beats the timeout text.
    const int weight = (row.replyCode != kAny ? 4 : 0) + (row.curlCode != kAny ? 2 : 0) + (row.operation ? 1 : 0);
    if (weight > bestWeight) {
      best = &row;
      bestWeight = weight;
    }
  }
  return best != nullptr ? best->message : kUnknownMessage;
}

std::string FtpErrorText(int errorNumber, const std::string& operation, const std::string& detail,
                         const std::string& serverReply) {
  // The message comes from the same serverReply that is appended below, so reply-code rows only
  // apply when the caller passes the reply line.
  const std::string message = FtpMessage(errorNumber, operation, serverReply);
  std::string text = operation + " error code: " + std::to_string(errorNumber) + " Message: " + message;
  // The detail is left out when it would only repeat the message.
  if (!detail.empty() && detail != message) text += " (" + detail + ")";
  // Example: FtpErrorText(21, kOpDeleteFile, "", "550 No such file") gives "FtpDeleteFile error
  // code: 21 Message: Der Server hat das Löschen der Datei abgelehnt", then CR LF and the reply on
  // its own line.
  if (!serverReply.empty()) text += "\r\n" + serverReply;
  return text;
}

// Some errno values share a text (EACCES and EPERM, EMFILE and ENFILE, ENXIO and ENODEV). Any
// value not listed comes back as "Systemfehler" followed by its number.
std::string LocalFileErrorText(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
      return "Datei nicht gefunden";
    case EACCES:
    case EPERM:
      return "keine Leseberechtigung";
    case EISDIR:
      return "ist ein Verzeichnis";
    case ENOTDIR:
      return "ein Teil des Pfads ist kein Verzeichnis";
    case ENAMETOOLONG:
      return "Pfad zu lang";
    case ELOOP:
      return "zu viele verkettete symbolische Verknüpfungen";
    case EMFILE:
    case ENFILE:
      return "zu viele offene Dateien";
    case EIO:
      return "Ein-/Ausgabefehler des Datenträgers";
    case ENXIO:
    case ENODEV:
      return "keine gewöhnliche Datei";
    case ESTALE:
      return "Netzlaufwerk nicht mehr verfügbar";
    default:
      return "Systemfehler " + std::to_string(errnoValue);
  }
}

}  // namespace kestrava
