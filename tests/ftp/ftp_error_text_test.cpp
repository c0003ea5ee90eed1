// The German message table: every code it maps reads German, the step and the server's reply code
// choose the fitting text, and curl's English wording never reaches the user.
#include "ftp/ftp_error_text.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

namespace kestrava {
namespace {

// Case-sensitive substring check for English words, so the German "Server" does not match while a
// lowercase "server " does.
bool LooksEnglish(const std::string& text) {
  for (const char* word : {"command", "Quote", "QUOT", "failed", "error", "denied", "Couldn't", "reached", "server "}) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

TEST(FtpMessageTableTest, EveryMappedCodeHasAGermanTextUnlikeCurls) {
  // For every row: a text of at least ten characters, no English words, different from curl's own
  // wording, and found again by a lookup with the row's own inputs.
  for (const FtpMessageRow& row : FtpMessageRows()) {
    const std::string message = row.message;
    // Names the row in any failure below, since the loop alone would not say which one failed.
    SCOPED_TRACE("code " + std::to_string(row.curlCode) + " reply " + std::to_string(row.replyCode));
    EXPECT_GE(message.size(), 10u);
    EXPECT_FALSE(LooksEnglish(message)) << message;
    if (row.curlCode != 0) {
      EXPECT_NE(message, curl_easy_strerror(static_cast<CURLcode>(row.curlCode)));
    }
    // Each row is chosen for the case it was written for: no other row shadows it.
    const int code = row.curlCode != 0 ? row.curlCode : CURLE_UPLOAD_FAILED;
    // A row with reply code 0 is looked up with an empty reply; otherwise with a made-up line such
    // as "553 Text" for reply 553.
    const std::string reply = row.replyCode != 0 ? std::to_string(row.replyCode) + " Text" : "";
    // A null operation in a row is passed as an empty step name.
    EXPECT_EQ(FtpMessage(code, row.operation != nullptr ? row.operation : "", reply), message);
  }
}

// Gathers every curl code the table maps and requires each failure listed here to be among them.
TEST(FtpMessageTableTest, EveryFailureAUserMeetsHasItsOwnRow) {
  std::set<int> mapped;
  // Rows with curl code 0 also add 0 to the set; no listed code is 0, so this does not hide a gap.
  for (const FtpMessageRow& row : FtpMessageRows()) mapped.insert(row.curlCode);
  for (const CURLcode code : {CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_CONNECT,     CURLE_OPERATION_TIMEDOUT,
                              CURLE_LOGIN_DENIED,         CURLE_QUOTE_ERROR,         CURLE_REMOTE_ACCESS_DENIED,
                              CURLE_UPLOAD_FAILED,        CURLE_SEND_ERROR,          CURLE_RECV_ERROR,
                              CURLE_GOT_NOTHING,          CURLE_SSL_CONNECT_ERROR,   CURLE_PEER_FAILED_VERIFICATION,
                              CURLE_USE_SSL_FAILED,       CURLE_SSL_CACERT_BADFILE,  CURLE_SSH,
                              CURLE_READ_ERROR,           CURLE_ABORTED_BY_CALLBACK, CURLE_URL_MALFORMAT,
                              CURLE_WEIRD_SERVER_REPLY,   CURLE_FTP_ACCEPT_TIMEOUT,  CURLE_FTP_PORT_FAILED,
                              CURLE_PARTIAL_FILE}) {
    EXPECT_TRUE(mapped.count(code)) << "no German text for curl code " << code;
  }
  // A code the table does not map falls back to the general connection text.
  EXPECT_EQ(FtpMessage(9999, "InternetConnect"), "Unerwarteter Fehler der Netzwerkverbindung");
}

// One lookup: curl code, step name, server reply line and the text that must come back.
struct MessageCase {
  int code;
  const char* operation;
  const char* reply;
  const char* expected;
};

class FtpMessageChoiceTest : public ::testing::TestWithParam<MessageCase> {};

// Each case checks that the same curl code can yield different texts depending on step and reply.
TEST_P(FtpMessageChoiceTest, StepAndReplyChooseTheText) {
  const MessageCase& c = GetParam();
  EXPECT_EQ(FtpMessage(c.code, c.operation, c.reply), c.expected);
}

// The cases show that the step chooses the text for QUOTE_ERROR; 550 and 553 refine it; 452 and
// 552 give the storage text whatever the step; 421 overrides the weird-reply text; timeouts differ
// for connect and transfer; an empty reply gives the plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FtpMessageChoiceTest,
    ::testing::Values(MessageCase{CURLE_QUOTE_ERROR, kOpChangeDirectory, "550 No such directory.",
                                  "Das Verzeichnis auf dem Server fehlt oder ist nicht zugänglich"},
                      MessageCase{CURLE_QUOTE_ERROR, kOpDeleteFile, "550 Permission denied.",
                                  "Der Server hat das Löschen der Datei abgelehnt"},
                      MessageCase{CURLE_QUOTE_ERROR, kOpCreateDirectory, "550 Permission denied.",
                                  "Der Server hat das Anlegen des Verzeichnisses abgelehnt"},
                      MessageCase{CURLE_QUOTE_ERROR, kOpCreateDirectory, "553 Bad name.",
                                  "Der Server hat das Anlegen des Verzeichnisses abgelehnt (Name dort nicht erlaubt)"},
                      // A refused rename to the final name is, for the user, a refused upload.
                      MessageCase{CURLE_QUOTE_ERROR, kOpPutFile, "553 Rename failed.",
                                  "Der Server hat das Hochladen abgelehnt (Dateiname dort nicht erlaubt)"},
                      MessageCase{CURLE_QUOTE_ERROR, kOpPutFile, "", "Der Server hat das Hochladen abgelehnt"},
                      MessageCase{CURLE_UPLOAD_FAILED, kOpPutFile, "550 Permission denied.",
                                  "Der Server hat das Hochladen abgelehnt (keine Schreibberechtigung)"},
                      MessageCase{CURLE_UPLOAD_FAILED, kOpPutFile, "452 Insufficient storage.",
                                  "Auf dem Server ist kein Speicherplatz mehr frei"},
                      MessageCase{CURLE_UPLOAD_FAILED, kOpPutFile, "552 Exceeded storage allocation.",
                                  "Auf dem Server ist kein Speicherplatz mehr frei"},
                      MessageCase{CURLE_QUOTE_ERROR, kOpCreateDirectory, "552 Quota exceeded.",
                                  "Auf dem Server ist kein Speicherplatz mehr frei"},
                      MessageCase{CURLE_UPLOAD_FAILED, kOpPutFile, "553 Could not create file.",
                                  "Der Server hat das Hochladen abgelehnt (Dateiname dort nicht erlaubt)"},
                      MessageCase{CURLE_UPLOAD_FAILED, kOpPutFile, "451 Local error.",
                                  "Der Server hat das Hochladen abgelehnt"},
                      MessageCase{CURLE_WEIRD_SERVER_REPLY, kOpConnect, "421 Too many connections (8) from this IP",
                                  "Der Server nimmt zurzeit keine Verbindung an (zu viele Verbindungen)"},
                      MessageCase{CURLE_WEIRD_SERVER_REPLY, kOpConnect, "", "Der Server hat unerwartet geantwortet"},
                      MessageCase{CURLE_LOGIN_DENIED, kOpConnect, "530 Login incorrect.",
                                  "Anmeldung abgelehnt: Benutzername oder Passwort ist falsch"},
                      MessageCase{CURLE_OPERATION_TIMEDOUT, kOpConnect, "",
                                  "Zeitüberschreitung: Der Server hat nicht rechtzeitig geantwortet"},
                      MessageCase{CURLE_OPERATION_TIMEDOUT, kOpPutFile, "",
                                  "Zeitüberschreitung: Die Übertragung kam zu lange nicht voran"},
                      // A reply that is no reply code chooses nothing.
                      MessageCase{CURLE_UPLOAD_FAILED, kOpPutFile, "55", "Der Server hat das Hochladen abgelehnt"}));

// Known errno values get German words; an unmapped one, here EOVERFLOW, gives "Systemfehler"
// followed by its number.
TEST(LocalFileErrorTextTest, CommonCausesReadGerman) {
  EXPECT_EQ(LocalFileErrorText(ENOENT), "Datei nicht gefunden");
  EXPECT_EQ(LocalFileErrorText(EACCES), "keine Leseberechtigung");
  EXPECT_EQ(LocalFileErrorText(EISDIR), "ist ein Verzeichnis");
  EXPECT_EQ(LocalFileErrorText(EOVERFLOW), "Systemfehler " + std::to_string(EOVERFLOW));
}

}  // namespace
}  // namespace kestrava
