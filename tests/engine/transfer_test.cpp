#include "engine/transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_fakes.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::TempDir;
using ::testing::ElementsAre;
using testing::FakeFtpClient;
using testing::FakeHost;
using testing::FixedClock;
using ::testing::IsEmpty;
using testing::RecordingLog;

class TransferChangeTest : public ::testing::Test {
 protected:
  TransferChangeTest() : log_(logFolder_.Full("log.txt")) {
    settings_.SetText(Field::ServerName, "S");
    settings_.SetText(Field::RemoteDir, "/htdocs");
    settings_.SetText(Field::UserName, "anna");
    settings_.SetText(Field::Password, "geheim");
    settings_.SetText(Field::LocalFolder, web_.Folder());
    settings_.Select(Choice::Case, 2);
    settings_.SetChecked(Check::PassivFtp, true);
    settings_.SetChecked(Check::PlaySounds, true);
    settings_.SetChecked(Check::KestravaActive, true);
  }

  int Transfer(const std::string& path, int mode, bool binary) {
    ChangeTransfer transfer(settings_, ftp_, log_.Log(), host_, clock_, testing::kGermanFormat);
    return transfer.TransferChange(path, mode, binary);
  }

  TempDir web_;
  TempDir logFolder_;
  Settings settings_;
  FakeHost host_;
  FakeFtpClient ftp_;
  FixedClock clock_;
  RecordingLog log_;
};

TEST_F(TransferChangeTest, UploadShowsLogsAndSoundsEachStepInOrder) {
  const std::string path = web_.Write("Sub/Index.HTM");
  EXPECT_EQ(Transfer(path, kUpload, false), 0);

  const std::string action = "Starte Upload von " + path + " nach ftp://S/htdocs/sub/index.htm (Mode: Ascii/Passiv)";
  EXPECT_THAT(host_.Calls(), ElementsAre("status 1", "bar " + action, "cue hit", "cue upl",
                                         "bar Upload von ftp://S/htdocs/sub/index.htm OK [14:03:07]", "status 2"));
  EXPECT_THAT(log_.Lines(), ElementsAre(action, "[OK]"));
  const auto ops = ftp_.Operations();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].Target(), "/htdocs/sub/|index.htm");
  EXPECT_EQ(ops[0].localFile, path);
  EXPECT_FALSE(ops[0].binary);
  EXPECT_EQ(ops[0].login.server, "S");
  EXPECT_EQ(ops[0].login.user, "anna");
  EXPECT_EQ(ops[0].login.password, "geheim");
  EXPECT_FALSE(ops[0].login.activeMode);
}

TEST_F(TransferChangeTest, FailedDeletionNotIgnoredShowsTheErrorAndReportsTheStop) {
  settings_.SetChecked(Check::PassivFtp, false);
  settings_.SetChecked(Check::KestravaActive, false);  // as after the error stop: the display turns red
  ftp_.FailOn("gone.jpg");
  EXPECT_NE(Transfer(web_.Full("gone.jpg"), kDelete, true), 0);

  const std::string action = "Lösche Datei ftp://S/htdocs/gone.jpg (Mode: Binär/Aktiv)";
  EXPECT_THAT(host_.Calls(),
              ElementsAre("status 1", "bar " + action, "cue hit", "cue del", "cue err",
                          std::string("error Bei der letzten FTP-Aktion kam es zu folgendem Problem:\r\n\r\n") +
                              FakeFtpClient::kErrorText,
                          "bar ABBRUCH WEGEN FTP-FEHLER - KESTRAVA DEAKTIVIERT [14:03:07]", "status 3"));
  EXPECT_THAT(log_.Lines(),
              ElementsAre(action,
                          "[FEHLER: FtpSetCurrentDirectory error code: 9 Message: Zugriff verweigert 550 No "
                          "such directory.]"));
}

TEST_F(TransferChangeTest, FailedUploadWithErrorsIgnoredPointsToTheLog) {
  settings_.SetChecked(Check::IgnoreErrors, true);
  const std::string path = web_.Write("b.gif");
  ftp_.FailOn("b.gif");
  EXPECT_NE(Transfer(path, kUpload, true), 0);
  EXPECT_THAT(host_.Calls("cue"), ElementsAre("cue hit", "cue upl", "cue err"));
  EXPECT_THAT(host_.Calls("error"), IsEmpty());
  EXPECT_THAT(host_.Calls("bar"),
              ElementsAre("bar Starte Upload von " + path + " nach ftp://S/htdocs/b.gif (Mode: Binär/Passiv)",
                          "bar FTP-FEHLER -> siehe Protokoll [14:03:07]"));
  EXPECT_EQ(log_.Lines().back().rfind("[FEHLER: FtpSetCurrentDirectory", 0), 0u);
}

TEST_F(TransferChangeTest, DeclinedDeletionLeavesTheServerAlone) {
  settings_.SetChecked(Check::ConfirmDelete, true);
  host_.confirmAnswer = false;
  EXPECT_EQ(Transfer(web_.Full("Alt.htm"), kDelete, false), 0);

  const std::string action = "Lösche Datei ftp://S/htdocs/alt.htm (Mode: Ascii/Passiv)";
  EXPECT_THAT(host_.Calls(),
              ElementsAre("status 1", "bar " + action,
                          "confirm Soll die Datei ftp://S/htdocs/alt.htm\r\nwirklich gelöscht werden?",
                          "bar Abbruch durch Anwender: ftp://S/htdocs/alt.htm wurde nicht gelöscht.", "status 2"));
  EXPECT_THAT(log_.Lines(),
              ElementsAre(action, "[Abbruch durch Anwender: ftp://S/htdocs/alt.htm wurde nicht gelöscht.]"));
  EXPECT_THAT(ftp_.Operations(), IsEmpty());
}

TEST_F(TransferChangeTest, ConfirmedDeletionDeletes) {
  settings_.SetChecked(Check::ConfirmDelete, true);
  EXPECT_EQ(Transfer(web_.Full("Alt.htm"), kDelete, false), 0);
  EXPECT_THAT(ftp_.Summary(), ElementsAre("delete /htdocs|alt.htm"));
  EXPECT_THAT(host_.Calls("cue"), ElementsAre("cue hit", "cue del"));
  EXPECT_THAT(host_.Calls("bar").back(), "bar Löschen von ftp://S/htdocs/alt.htm OK [14:03:07]");
}

TEST_F(TransferChangeTest, LocalFileGoneBeforeItsUploadSendsNothingAndSaysSo) {
  EXPECT_EQ(Transfer(web_.Full("weg.htm"), kUpload, false), kLocalFileGone);
  EXPECT_THAT(ftp_.Operations(), IsEmpty());
  EXPECT_THAT(host_.Calls("cue"), IsEmpty());
  EXPECT_EQ(log_.Lines().back(), "[OK]");
  EXPECT_EQ(host_.Calls("bar").back(), "bar Upload von ftp://S/htdocs/weg.htm OK [14:03:07]");
}

TEST_F(TransferChangeTest, PathOutsideTheWatchedFolderLeavesNoTrace) {
  TempDir elsewhere;
  EXPECT_EQ(Transfer(elsewhere.Write("a.htm"), kUpload, false), 0);
  EXPECT_THAT(host_.Calls(), IsEmpty());
  EXPECT_THAT(log_.Lines(), IsEmpty());
  EXPECT_THAT(ftp_.Operations(), IsEmpty());
}

TEST_F(TransferChangeTest, NoCuesWhileSoundsAreOff) {
  settings_.SetChecked(Check::PlaySounds, false);
  ftp_.FailOn("a.htm");
  Transfer(web_.Write("a.htm"), kUpload, false);
  EXPECT_THAT(host_.Calls("cue"), IsEmpty());
}

// Settings that must not be used: nothing is shown or sent, the error path runs with the reason,
// and no text anywhere carries what the user typed into the server field.
struct RefusedCase {
  std::string name;
  std::string server;
  bool passive;
  std::string reasonPart;
};

class RefusedConnectionTest : public TransferChangeTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedConnectionTest, TakesTheErrorPathBeforeAnyText) {
  settings_.SetText(Field::ServerName, GetParam().server);
  settings_.SetChecked(Check::PassivFtp, GetParam().passive);
  EXPECT_NE(Transfer(web_.Write("a.htm"), kUpload, false), 0);

  EXPECT_THAT(ftp_.Operations(), IsEmpty());
  const auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[FEHLER: ")) << lines[0];
  EXPECT_NE(lines[0].find(GetParam().reasonPart), std::string::npos) << lines[0];
  EXPECT_THAT(host_.Calls("error"), ::testing::SizeIs(1));
  for (const auto& call : host_.Calls()) {
    EXPECT_EQ(call.find("Geheim-Pw"), std::string::npos) << call;
    EXPECT_EQ(call.find("Starte Upload"), std::string::npos) << call;
  }
  EXPECT_EQ(lines[0].find("Geheim-Pw"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConnectionTest,
    ::testing::Values(RefusedCase{"LoginInField", "kvtest:Geheim-Pw-4711@127.0.0.1:2141", true, "Benutzernamen"},
                      RefusedCase{"LoginAfterScheme", "sftp://kvtest:Geheim-Pw-4711@host", true, "Passwort"},
                      RefusedCase{"ActiveExplicitTls", "ftpes://host", false, "Passives FTP"},
                      RefusedCase{"ActiveImplicitTls", "ftps://host", false, "Passives FTP"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TransferChangeTest, SftpIgnoresTheActiveModeSwitch) {
  settings_.SetText(Field::ServerName, "sftp://S");
  settings_.SetChecked(Check::PassivFtp, false);
  EXPECT_EQ(Transfer(web_.Write("a.htm"), kUpload, false), 0);
  EXPECT_THAT(ftp_.Summary(), ElementsAre("upload /htdocs|a.htm"));
  EXPECT_THAT(log_.Lines().front(), ::testing::EndsWith("nach sftp://S/htdocs/a.htm (Mode: Ascii/Aktiv)"));
}

class TrustTest : public TransferChangeTest {
 protected:
  TrustTest() {
    server_.kind = ServerIdentity::Kind::Ssh;
    server_.host = "S";
    server_.port = 22;
    server_.fingerprint = "SHA256:neuNEUneu";
    ftp_.PresentUnverified(server_);
  }
  ServerIdentity server_;
};

TEST_F(TrustTest, TrustedServerIsStoredAndTheOperationRunsAgain) {
  host_.trustAnswer = true;
  EXPECT_EQ(Transfer(web_.Write("a.htm"), kUpload, false), 0);

  EXPECT_EQ(settings_.Advanced("Fingerabdruck"), "SHA256:neuNEUneu");
  const auto ops = ftp_.Operations();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].login.fingerprint, "");
  EXPECT_EQ(ops[1].login.fingerprint, "SHA256:neuNEUneu");
  const auto asked = host_.Calls("trust");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("S:22"), std::string::npos);
  EXPECT_NE(asked[0].find("SHA256:neuNEUneu"), std::string::npos);
  EXPECT_THAT(log_.Lines(),
              ElementsAre(::testing::StartsWith("Starte Upload"),
                          "Fingerabdruck von S:22 als vertrauenswürdig gespeichert: SHA256:neuNEUneu", "[OK]"));
  // The next transfer goes straight to the server.
  host_.Clear();
  EXPECT_EQ(Transfer(web_.Write("b.htm"), kUpload, false), 0);
  EXPECT_THAT(host_.Calls("trust"), IsEmpty());
}

TEST_F(TrustTest, DeclinedServerTakesTheErrorPathAndStoresNothing) {
  settings_.SetAdvanced("Fingerabdruck", "SHA256:altALTalt");
  EXPECT_NE(Transfer(web_.Full("weg.htm"), kDelete, false), 0);

  EXPECT_EQ(settings_.Advanced("Fingerabdruck"), "SHA256:altALTalt");
  EXPECT_EQ(ftp_.Operations().size(), 1u);
  const auto asked = host_.Calls("trust");
  ASSERT_EQ(asked.size(), 1u);
  // A changed fingerprint is a warning that names both.
  EXPECT_NE(asked[0].find("WARNUNG"), std::string::npos);
  EXPECT_NE(asked[0].find("SHA256:altALTalt"), std::string::npos);
  EXPECT_NE(asked[0].find("SHA256:neuNEUneu"), std::string::npos);
  EXPECT_THAT(log_.Lines().back(), ::testing::HasSubstr("SHA256:neuNEUneu"));
  EXPECT_THAT(host_.Calls("error"), ::testing::SizeIs(1));
}

// ---- what the FTP layer is told, and what it reports back

struct OptionCase {
  std::string createFolders;  // stored value, empty: not stored
  std::string temporaryNames;
  bool expectCreate;
  bool expectTemporary;
};

class TransferOptionTest : public TransferChangeTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(TransferOptionTest, TheUploadFollowsTheAdvancedOptions) {
  const auto& param = GetParam();
  if (!param.createFolders.empty()) settings_.SetAdvanced("OrdnerAnlegen", param.createFolders);
  if (!param.temporaryNames.empty()) settings_.SetAdvanced("Zwischennamen", param.temporaryNames);
  EXPECT_EQ(Transfer(web_.Write("a.htm"), kUpload, false), 0);
  const auto ops = ftp_.Operations();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].login.createFolders, param.expectCreate);
  EXPECT_EQ(ops[0].login.temporaryNames, param.expectTemporary);
}

INSTANTIATE_TEST_SUITE_P(Options, TransferOptionTest,
                         ::testing::Values(OptionCase{"", "", true, true}, OptionCase{"0", "", false, true},
                                           OptionCase{"", "0", true, false}, OptionCase{"1", "1", true, true}));

TEST_F(TransferChangeTest, EachCreatedFolderIsLoggedBetweenTheActionAndItsOutcome) {
  ftp_.ReportFoldersCreated({"/htdocs/neu", "/htdocs/neu/tief", "relativ"});
  const std::string path = web_.Write("Neu/Tief/a.htm");
  EXPECT_EQ(Transfer(path, kUpload, false), 0);
  const std::string action = "Starte Upload von " + path + " nach ftp://S/htdocs/neu/tief/a.htm (Mode: Ascii/Passiv)";
  EXPECT_THAT(log_.Lines(),
              ElementsAre(action, "Ordner angelegt: ftp://S/htdocs/neu/", "Ordner angelegt: ftp://S/htdocs/neu/tief/",
                          "Ordner angelegt: ftp://S/relativ/", "[OK]"));
  // The window shows what it always showed.
  EXPECT_THAT(host_.Calls(), ElementsAre("status 1", "bar " + action, "cue hit", "cue upl",
                                         "bar Upload von ftp://S/htdocs/neu/tief/a.htm OK [14:03:07]", "status 2"));
}

TEST_F(TransferChangeTest, AFileThatChangedWhileSentIsNoErrorAndSaysItComesAgain) {
  const std::string path = web_.Write("log.txt");
  ftp_.ChangeWhileSending("log.txt");
  EXPECT_EQ(Transfer(path, kUpload, true), kFtpSourceChanged);
  const auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], std::string("[") + FakeFtpClient::kChangedText + "]");
  EXPECT_THAT(host_.Calls("error"), IsEmpty());
  EXPECT_THAT(host_.Calls("cue err"), IsEmpty());
  EXPECT_EQ(host_.Calls().back(), "status 2");
}

TEST_F(TransferChangeTest, ANameWithABackslashIsNeverSentNorDeletedAndNamedOnce) {
  const std::string upload = web_.Write("a\\b/x.htm");
  const std::string deletion = web_.Full("c\\..\\d.htm");
  ChangeTransfer transfer(settings_, ftp_, log_.Log(), host_, clock_, testing::kGermanFormat);
  for (int poll = 0; poll < 2; ++poll) {
    EXPECT_EQ(transfer.TransferChange(upload, kUpload, false), 0);
    EXPECT_EQ(transfer.TransferChange(deletion, kDelete, false), 0);
  }
  EXPECT_THAT(ftp_.Operations(), IsEmpty());
  EXPECT_THAT(host_.Calls(), IsEmpty());
  const auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Nicht übertragen: " + upload + " – ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("Nicht gelöscht: " + deletion + " – ")) << lines[1];
  EXPECT_NE(lines[0].find("Backslash"), std::string::npos);
}

}  // namespace
}  // namespace kestrava
