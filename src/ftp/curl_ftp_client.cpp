#include "ftp/curl_ftp_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "ftp/curl_connection.h"
#include "ftp/ftp_error_text.h"
#include "ftp/ftp_request_text.h"
#include "ftp/local_file_source.h"
#include "ftp/sftp_session.h"
#include "util/server_address.h"

namespace kestrava {

// Which operation name an error text carries. Each Windows call was one step of the session, so the
// step that was running when curl gave up decides; the curl code stays in the text as the number.
//
//   step / cause                                   operation                curl results seen there
//   ---------------------------------------------  -----------------------  ------------------------------------
//   curl_easy_init or an option cannot be set      InternetOpen             2 FAILED_INIT, 27 OUT_OF_MEMORY
//   server field unusable, control character in    InternetConnect          3 URL_MALFORMAT (refused by us,
//     user or password                                                        nothing sent)
//   name lookup, TCP connect, greeting, USER,      InternetConnect          6 COULDNT_RESOLVE_HOST,
//     PASS, PWD                                                             7 COULDNT_CONNECT, 67 LOGIN_DENIED,
//                                                                           8 WEIRD_SERVER_REPLY
//   control character in remoteDir                 FtpSetCurrentDirectory   3 URL_MALFORMAT (nothing sent)
//   CWD refused                                    FtpSetCurrentDirectory   21 QUOTE_ERROR
//   local file cannot be opened or read            FtpPutFile               26 READ_ERROR (never a truncated
//                                                                             success)
//   empty name or control character in it          FtpPutFile/FtpDeleteFile 3 URL_MALFORMAT (nothing sent)
//   EPSV/PASV/EPRT/PORT, TYPE, STOR, data link     FtpPutFile               25 UPLOAD_FAILED, 13/14 WEIRD_PASV/
//                                                                             227, 30 FTP_PORT_FAILED,
//                                                                             10/12 FTP_ACCEPT_*, 18 PARTIAL_FILE
//   MKD of a missing folder refused                FtpCreateDirectory       21 QUOTE_ERROR
//   RNFR/RNTO of the temporary name refused        FtpPutFile               21 QUOTE_ERROR
//   DELE refused (and the file is still there)     FtpDeleteFile            21 QUOTE_ERROR
//   any step                                       that step's name         28 OPERATION_TIMEDOUT,
//                                                                           42 ABORTED_BY_CALLBACK (Cancel),
//                                                                           55 SEND_ERROR, 56 RECV_ERROR
//
// Where the server refused (its reply to the command in flight is 4xx or 5xx) that reply line
// follows the text after CR LF.

namespace {

constexpr const char* kCancelledText = "Vorgang abgebrochen";
constexpr const char* kSourceChangedText =
    "Die lokale Datei wurde während des Uploads geändert; sie wird beim nächsten Durchlauf erneut übertragen.";

// Clean-up after a failed or cancelled upload is best effort and must not hold up the end of the
// program: short limits of its own.
FtpTimeouts CleanUpLimits() {
  FtpTimeouts limits;
  limits.connect = std::chrono::seconds(5);
  limits.serverReply = std::chrono::seconds(5);
  limits.lowSpeedTime = std::chrono::seconds(5);
  return limits;
}

bool Positive(const std::string& reply) { return !reply.empty() && (reply[0] == '2' || reply[0] == '3'); }

// A refused command that curl was told to let pass ("*"): the text curl would have given, with
// what it concerns (the folder) instead of curl's English wording.
CurlFtpClient::Attempt Refused(const char* operation, const std::string& reply, const std::string& concerns = "") {
  return {.result = -1,
          .status = FtpErrorText(CURLE_QUOTE_ERROR, operation, concerns, reply),
          .connectionLost = reply.starts_with("421"),
          .serverBusy = reply.starts_with("421")};
}

std::vector<std::string> Levels(const std::string& remoteDir) {
  std::vector<std::string> levels;
  size_t start = 0;
  while (start <= remoteDir.size()) {
    size_t end = remoteDir.find('/', start);
    if (end == std::string::npos) end = remoteDir.size();
    if (end > start) levels.push_back(remoteDir.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

// The error text when the request must be refused before a byte goes out, else nullopt.
std::optional<std::string> Refusal(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile,
                                   const char* transferOperation, bool cancelled) {
  if (cancelled) return FtpErrorText(CURLE_ABORTED_BY_CALLBACK, kOpConnect, kCancelledText);
  if (!FtpServerUrl(login.server)) return FtpErrorText(CURLE_URL_MALFORMAT, kOpConnect, "Ungültiger Servername");
  // The libcurl of our platform leaves an empty file when active FTP runs over TLS.
  if (login.activeMode && UsesTls(SplitServerScheme(login.server).scheme)) {
    return FtpErrorText(CURLE_FTP_PORT_FAILED, kOpConnect, "Aktives FTP ist mit TLS nicht möglich");
  }
  if (HasControlCharacter(login.user)) {
    return FtpErrorText(CURLE_URL_MALFORMAT, kOpConnect, "Steuerzeichen im Benutzernamen");
  }
  if (HasControlCharacter(login.password)) {
    return FtpErrorText(CURLE_URL_MALFORMAT, kOpConnect, "Steuerzeichen im Passwort");
  }
  if (HasControlCharacter(remoteDir)) {
    return FtpErrorText(CURLE_URL_MALFORMAT, kOpChangeDirectory, "Steuerzeichen im Verzeichnisnamen");
  }
  if (remoteFile.empty()) return FtpErrorText(CURLE_URL_MALFORMAT, transferOperation, "Kein Dateiname");
  if (HasControlCharacter(remoteFile)) {
    return FtpErrorText(CURLE_URL_MALFORMAT, transferOperation, "Steuerzeichen im Dateinamen");
  }
  return std::nullopt;
}

}  // namespace

CurlFtpClient::CurlFtpClient(FtpTimeouts timeouts)
    : timeouts_(timeouts),
      connection_(std::make_unique<CurlConnection>(timeouts_, cancelled_)),
      sftp_(std::make_unique<SftpSession>(timeouts_, cancelled_)) {}

CurlFtpClient::~CurlFtpClient() = default;

void CurlFtpClient::BeginBatch() { batch_ = true; }

void CurlFtpClient::EndBatch() {
  batch_ = false;
  connection_->Close();
  sftp_->Close();
  currentDir_.clear();
}

bool CurlFtpClient::IsSftp(const FtpLogin& login) {
  return SplitServerScheme(login.server).scheme == ServerScheme::Sftp;
}

void CurlFtpClient::Cancel() { cancelled_.store(true); }

CurlFtpClient::Attempt CurlFtpClient::Failure(const FtpRequestResult& request, const char* operation,
                                              const std::string& concerns) const {
  const bool cancelled = request.code == CURLE_ABORTED_BY_CALLBACK && cancelled_.load();
  Attempt attempt;
  attempt.result = -1;
  if (request.code == CURLE_FAILED_INIT || request.code == CURLE_OUT_OF_MEMORY) operation = kOpOpen;
  if (request.step == FtpStep::kConnect && operation != kOpOpen) operation = kOpConnect;
  int code = request.code;
  // curl's own wording is English and names commands the user never gave; the German message of
  // the code, what it concerns (the folder, the unknown server name) and the server's reply say it
  // in the user's terms.
  std::string detail = request.code == CURLE_COULDNT_RESOLVE_HOST ? server_
                       : operation == kOpConnect                  ? std::string()
                                                                  : concerns;
  // curl reports a 421 ("service not available, closing connection") as a time-out; it is a
  // refusal of the server, at the greeting or later.
  if (request.saw421 && code == CURLE_OPERATION_TIMEDOUT) {
    const bool greeting = request.step == FtpStep::kConnect && !request.reusedConnection;
    code = greeting ? CURLE_COULDNT_CONNECT : CURLE_RECV_ERROR;
  }
  // ftpes:// to a server that refuses AUTH TLS: nothing of the login was sent.
  if (code == CURLE_USE_SSL_FAILED) {
    operation = kOpConnect;
    detail = "Der Server bietet kein TLS an; ohne Verschlüsselung wird nichts gesendet";
  }
  if (request.unverified) {
    // Refused in the handshake: name what the server presented, and keep it for the question.
    attempt.status = FtpErrorText(code, kOpConnect, request.unverifiedDetail);
    attempt.unverified = request.unverified;
    return attempt;
  }
  attempt.status = FtpErrorText(code, operation, detail, request.refusal);
  // A connection that went away under us (or a server that said it is closing it) is worth one
  // more try; a connection that never came about is not.
  const bool broken =
      request.code == CURLE_SEND_ERROR || request.code == CURLE_RECV_ERROR || request.code == CURLE_GOT_NOTHING ||
      request.code == CURLE_PARTIAL_FILE ||
      (request.code == CURLE_OPERATION_TIMEDOUT && (request.reusedConnection || request.step != FtpStep::kConnect));
  // Busy at the greeting: give it a moment before the new try.
  attempt.serverBusy = request.saw421 && request.step == FtpStep::kConnect && !request.reusedConnection;
  attempt.connectionLost = !cancelled && (broken || request.saw421);
  return attempt;
}

template <typename Run>
int CurlFtpClient::WithOneRetry(const FtpLogin& login, std::string& status, Run run) {
  Attempt attempt = run();
  if (attempt.result == -1 && attempt.connectionLost && !cancelled_.load()) {
    connection_->Close();
    currentDir_.clear();
    if (attempt.serverBusy) {
      const auto until = std::chrono::steady_clock::now() + timeouts_.reconnectPause;
      while (std::chrono::steady_clock::now() < until && !cancelled_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (!cancelled_.load()) attempt = run();
  }
  if (leftover_) {
    // The new try did not get as far as removing it.
    RemoveLeftover(leftover_->login, leftover_->url, leftover_->remoteDir, leftover_->name);
    leftover_.reset();
  }
  if (!batch_) {
    connection_->Close();
    currentDir_.clear();
  }
  if (attempt.unverified && login.onUnverifiedServer) login.onUnverifiedServer(*attempt.unverified);
  status = attempt.result == 0 ? "OK" : attempt.status;
  return attempt.result;
}

// Stands in remoteDir ("" the login directory). On a reused connection a relative directory is
// entered from the login directory again.
CurlFtpClient::Attempt CurlFtpClient::EnterDirectory(const FtpLogin& login, const std::string& url,
                                                     const std::string& remoteDir, bool createFolders) {
  std::vector<std::string> commands;
  const bool relative = remoteDir.empty() || remoteDir.front() != '/';
  if (relative && connection_->Open() && !currentDir_.empty()) {
    if (const auto entry = connection_->EntryPath()) {
      commands.push_back("CWD " + *entry);
    } else {
      connection_->Close();  // a new login stands in the login directory
    }
  }
  if (!remoteDir.empty()) commands.push_back("*CWD " + remoteDir);
  if (commands.empty()) return {};
  const FtpRequestResult request = connection_->Run(login, url, FtpRequest::Commands(commands));
  if (!request.Ok()) return Failure(request, kOpChangeDirectory, remoteDir);
  currentDir_ = "?";  // somewhere on the way
  const std::string reply = remoteDir.empty() ? "250" : request.LastReplyTo("CWD");
  if (Positive(reply)) {
    currentDir_ = remoteDir;
    return {};
  }
  if (!createFolders || reply.starts_with("421")) return Refused(kOpChangeDirectory, reply, remoteDir);
  return CreateFolders(login, url, remoteDir);
}

// Walks down remoteDir level by level from its start, making each level that is missing.
CurlFtpClient::Attempt CurlFtpClient::CreateFolders(const FtpLogin& login, const std::string& url,
                                                    const std::string& remoteDir) {
  const bool absolute = remoteDir.front() == '/';
  std::vector<std::string> commands;
  if (absolute) {
    commands.push_back("CWD /");
  } else if (const auto entry = connection_->EntryPath()) {
    commands.push_back("CWD " + *entry);
  } else {
    return Refused(kOpChangeDirectory, "550", remoteDir);
  }
  std::string path = absolute ? "/" : "";
  bool belowCreated = false;  // a new folder is empty: nothing below it to look for
  for (const std::string& level : Levels(remoteDir)) {
    path += level;
    if (!belowCreated) {
      commands.push_back("*CWD " + level);
      const FtpRequestResult probe = connection_->Run(login, url, FtpRequest::Commands(commands));
      commands.clear();
      if (!probe.Ok()) return Failure(probe, kOpChangeDirectory, remoteDir);
      if (Positive(probe.LastReplyTo("CWD"))) {
        path += "/";
        continue;
      }
    }
    const FtpRequestResult made =
        connection_->Run(login, url, FtpRequest::Commands({"*MKD " + level, "*CWD " + level}));
    if (!made.Ok()) return Failure(made, kOpCreateDirectory, path);
    const std::string mkd = made.LastReplyTo("MKD");
    if (Positive(mkd)) {
      belowCreated = true;
      if (login.onFolderCreated) login.onFolderCreated(path);
    }
    const std::string cwd = made.LastReplyTo("CWD");
    if (!Positive(cwd)) return Refused(kOpCreateDirectory, Positive(mkd) ? cwd : mkd, path);
    path += "/";
  }
  currentDir_ = remoteDir;
  return {};
}

// Renames the finished temporary file over the target. Where the server refuses to replace a file
// that way, the target is deleted first (noted once per server).
CurlFtpClient::Attempt CurlFtpClient::Publish(const FtpLogin& login, const std::string& url,
                                              const std::string& temporary, const std::string& remoteFile) {
  const bool deleteFirst = renameNeedsDelete_.contains(login.server);
  std::vector<std::string> commands;
  if (deleteFirst) commands.push_back("*DELE " + remoteFile);
  commands.push_back("*RNFR " + temporary);
  commands.push_back("*RNTO " + remoteFile);
  FtpRequestResult request = connection_->Run(login, url, FtpRequest::Commands(commands));
  if (!request.Ok()) return Failure(request, kOpPutFile);
  std::string rnfr = request.LastReplyTo("RNFR");
  std::string rnto = request.LastReplyTo("RNTO");
  if (!deleteFirst && Positive(rnfr) && rnto.starts_with("55")) {
    request = connection_->Run(
        login, url, FtpRequest::Commands({"*DELE " + remoteFile, "*RNFR " + temporary, "*RNTO " + remoteFile}));
    if (!request.Ok()) return Failure(request, kOpPutFile);
    rnfr = request.LastReplyTo("RNFR");
    rnto = request.LastReplyTo("RNTO");
    if (Positive(rnfr) && Positive(rnto)) {
      renameNeedsDelete_.insert(login.server);
      if (login.onNotice) {
        login.onNotice("Der Server " + login.server +
                       " ersetzt keine Datei durch Umbenennen: die alte Datei wird jeweils kurz vorher gelöscht.");
      }
    }
  }
  if (Positive(rnfr) && Positive(rnto)) return {};
  return Refused(kOpPutFile, Positive(rnfr) ? rnto : rnfr);
}

// Best effort, on a connection of its own with short limits and deaf to Cancel: the temporary
// copy of a failed or cancelled upload must not stay on the server.
void CurlFtpClient::RemoveLeftover(const FtpLogin& login, const std::string& url, const std::string& remoteDir,
                                   const std::string& name) {
  const FtpTimeouts limits = CleanUpLimits();
  const std::atomic<bool> never{false};
  CurlConnection cleaner(limits, never);
  std::vector<std::string> commands;
  if (!remoteDir.empty()) commands.push_back("CWD " + remoteDir);
  commands.push_back("DELE " + name);
  cleaner.Run(login, url, FtpRequest::Commands(commands, true));
}

CurlFtpClient::Attempt CurlFtpClient::UploadAttempt(const FtpLogin& login, const std::string& url, bool binaryMode,
                                                    const std::string& localFile, const std::string& remoteDir,
                                                    const std::string& remoteFile) {
  // A file that cannot even be opened fails here, without a session that would leave an empty file.
  auto source = std::make_unique<LocalFileSource>();
  if (!source->Open(localFile, !binaryMode)) {
    return {.result = -1, .status = FtpErrorText(CURLE_READ_ERROR, kOpPutFile, source->ErrorText())};
  }
  // Still in that folder from the file before: no CWD. Only with a temporary name, which can do no
  // harm should curl have quietly replaced a dropped connection (it would land in the login folder).
  const bool stayed = login.temporaryNames && connection_->Open() && currentDir_ == remoteDir && remoteDir != "?";
  if (!stayed) {
    if (Attempt entered = EnterDirectory(login, url, remoteDir, login.createFolders); entered.result != 0) {
      return entered;
    }
  }
  if (leftover_ && leftover_->remoteDir == remoteDir) {
    // What the lost connection left behind, removed over the new one.
    connection_->Run(login, url, FtpRequest::Commands({"*DELE " + leftover_->name}));
    leftover_.reset();
  }

  const std::string name = login.temporaryNames ? temporaryNames_.Next() : remoteFile;
  FtpRequest store;
  store.uploadName = name;
  store.source = source.get();
  // curl's ASCII mode converts LF to CR LF itself and so turns CR LF into CR CR LF. It therefore
  // transfers in binary, TYPE A goes out right before STOR while our read callback converts, and
  // TYPE I right after, so that the server's type is again the one curl believes in.
  if (!binaryMode) {
    store.beforeStore = {"TYPE A"};
    store.afterStore = {"TYPE I"};
  }
  FtpRequestResult stored = connection_->Run(login, url, store);
  if (stayed && stored.Ok() && !stored.reusedConnection) {
    // A new connection stands in the login folder: take the copy away from there and store again.
    connection_->Run(login, url, FtpRequest::Commands({"*DELE " + name}));
    currentDir_.clear();
    if (Attempt entered = EnterDirectory(login, url, remoteDir, login.createFolders); entered.result != 0) {
      return entered;
    }
    source = std::make_unique<LocalFileSource>();
    if (!source->Open(localFile, !binaryMode)) {
      return {.result = -1, .status = FtpErrorText(CURLE_READ_ERROR, kOpPutFile, source->ErrorText())};
    }
    store.source = source.get();
    stored = connection_->Run(login, url, store);
  }
  if (!stored.Ok()) {
    currentDir_.clear();  // the failed request closed the connection
    Attempt failed = Failure(stored, kOpPutFile);
    if (source->ErrorNumber() != 0) {
      failed.status = FtpErrorText(CURLE_READ_ERROR, kOpPutFile, source->ErrorText());
      failed.connectionLost = false;
    }
    if (login.temporaryNames && stored.step == FtpStep::kTransfer) {
      if (failed.connectionLost && !leftover_) {
        leftover_ = Leftover{login, url, remoteDir, name};  // the new try removes it
      } else {
        RemoveLeftover(login, url, remoteDir, name);
      }
    }
    return failed;
  }
  if (source->ChangedSinceOpen()) {
    if (login.temporaryNames) connection_->Run(login, url, FtpRequest::Commands({"*DELE " + name}));
    return {.result = kFtpSourceChanged, .status = kSourceChangedText};
  }
  if (!login.temporaryNames) return {};
  Attempt published = Publish(login, url, name, remoteFile);
  if (published.result != 0) {
    if (connection_->Open()) {
      connection_->Run(login, url, FtpRequest::Commands({"*DELE " + name}));
    } else {
      RemoveLeftover(login, url, remoteDir, name);
    }
  }
  return published;
}

// After a refused DELE: true when the server says the file is not there. MLST, where the server
// knows it, decides. Otherwise SIZE must refuse it (in binary type: some servers refuse SIZE in
// ASCII) and it must not be a folder (SIZE refuses those too).
bool CurlFtpClient::VerifiablyAbsent(const FtpLogin& login, const std::string& url, const std::string& remoteFile) {
  const FtpRequestResult request =
      connection_->Run(login, url, FtpRequest::Commands({"*MLST " + remoteFile, "*TYPE I", "*SIZE " + remoteFile}));
  if (!request.Ok()) return false;
  const std::string mlst = request.LastReplyTo("MLST");
  if (Positive(mlst)) return false;
  if (mlst.starts_with("550")) return true;
  if (!request.LastReplyTo("SIZE").starts_with("550")) return false;
  const FtpRequestResult folder = connection_->Run(login, url, FtpRequest::Commands({"*CWD " + remoteFile}));
  if (!folder.Ok()) return false;
  if (!Positive(folder.LastReplyTo("CWD"))) return true;
  currentDir_ = "?";  // went into the folder of that name
  return false;
}

CurlFtpClient::Attempt CurlFtpClient::DeleteAttempt(const FtpLogin& login, const std::string& url,
                                                    const std::string& remoteDir, const std::string& remoteFile) {
  // Deleting never makes folders: a missing folder is reported as it is.
  if (Attempt entered = EnterDirectory(login, url, remoteDir, false); entered.result != 0) {
    return entered;
  }
  const FtpRequestResult request = connection_->Run(login, url, FtpRequest::Commands({"*DELE " + remoteFile}));
  if (!request.Ok()) return Failure(request, kOpDeleteFile);
  const std::string reply = request.LastReplyTo("DELE");
  if (Positive(reply)) return {};
  // Already gone (deleted by hand, or never arrived): what the deletion wanted is true.
  if (reply.starts_with("550") && VerifiablyAbsent(login, url, remoteFile)) return {};
  return Refused(kOpDeleteFile, reply);
}

int CurlFtpClient::UploadOneFile(const FtpLogin& login, bool binaryMode, const std::string& localFile,
                                 const std::string& remoteDir, const std::string& remoteFile, std::string& status) {
  server_ = login.server;
  if (const auto refusal = Refusal(login, remoteDir, remoteFile, kOpPutFile, cancelled_.load())) {
    status = *refusal;
    return -1;
  }
  if (IsSftp(login)) {
    const int result = sftp_->Upload(login, binaryMode, localFile, remoteDir, remoteFile, status);
    if (!batch_) sftp_->Close();
    return result;
  }
  const std::string url = *FtpServerUrl(login.server);
  return WithOneRetry(login, status,
                      [&] { return UploadAttempt(login, url, binaryMode, localFile, remoteDir, remoteFile); });
}

int CurlFtpClient::DeleteOneFile(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile,
                                 std::string& status) {
  server_ = login.server;
  if (const auto refusal = Refusal(login, remoteDir, remoteFile, kOpDeleteFile, cancelled_.load())) {
    status = *refusal;
    return -1;
  }
  if (IsSftp(login)) {
    const int result = sftp_->Delete(login, remoteDir, remoteFile, status);
    if (!batch_) sftp_->Close();
    return result;
  }
  const std::string url = *FtpServerUrl(login.server);
  return WithOneRetry(login, status, [&] { return DeleteAttempt(login, url, remoteDir, remoteFile); });
}

int UploadOneFile(const std::string& server, const std::string& user, const std::string& password, bool activeMode,
                  bool binaryMode, const std::string& localFile, const std::string& remoteDir,
                  const std::string& remoteFile, std::string& status) {
  CurlFtpClient client;
  const FtpLogin login(server, user, password, activeMode);
  return client.UploadOneFile(login, binaryMode, localFile, remoteDir, remoteFile, status);
}

int DeleteOneFile(const std::string& server, const std::string& user, const std::string& password, bool activeMode,
                  const std::string& remoteDir, const std::string& remoteFile, std::string& status) {
  CurlFtpClient client;
  const FtpLogin login(server, user, password, activeMode);
  return client.DeleteOneFile(login, remoteDir, remoteFile, status);
}

}  // namespace kestrava
