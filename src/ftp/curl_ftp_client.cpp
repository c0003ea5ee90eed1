#include "ftp/curl_ftp_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "ftp/ftp_command_trace.h"
#include "ftp/ftp_error_text.h"
#include "ftp/ftp_request_text.h"
#include "ftp/local_file_source.h"
#include "ftp/peer_verification.h"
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
//   DELE refused                                   FtpDeleteFile            21 QUOTE_ERROR
//   any step                                       that step's name         28 OPERATION_TIMEDOUT,
//                                                                           42 ABORTED_BY_CALLBACK (Cancel),
//                                                                           55 SEND_ERROR, 56 RECV_ERROR
//
// Where the server refused (its reply to the command in flight is 4xx or 5xx) that reply line
// follows the text after CR LF.

namespace {

constexpr const char* kCancelledText = "Vorgang abgebrochen";

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using CommandList = std::unique_ptr<curl_slist, SlistFree>;

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one operation does; the login comes separately.
struct Request {
  bool upload = false;
  bool binaryMode = true;
  std::string localFile;
  std::string remoteDir;
  std::string remoteFile;
};

// State the curl callbacks need during one perform.
struct CallbackContext {
  LocalFileSource* source = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  FtpCommandTrace trace;
};

size_t ReadCallback(char* buffer, size_t size, size_t count, void* context) {
  const size_t got = static_cast<CallbackContext*>(context)->source->Read(buffer, size * count);
  return got == LocalFileSource::kReadFailed ? CURL_READFUNC_ABORT : got;
}

// curl calls this at least once a second, also while it waits for a reply: the place to cancel.
int ProgressCallback(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<CallbackContext*>(context)->cancelled->load() ? 1 : 0;
}

// Only follows the protocol; never prints anything (curl's own verbose output would show the login).
int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* context) {
  auto& trace = static_cast<CallbackContext*>(context)->trace;
  if (type == CURLINFO_HEADER_OUT) trace.OnCommandSent(std::string_view(data, size));
  if (type == CURLINFO_HEADER_IN) trace.OnReplyReceived(std::string_view(data, size));
  return 0;
}

// Collects the first failing curl_easy_setopt, so that one check covers them all.
class Options {
 public:
  explicit Options(CURL* handle) : handle_(handle) {}
  template <typename Value>
  void Set(CURLoption option, Value value) {
    const CURLcode result = curl_easy_setopt(handle_, option, value);
    if (firstFailure_ == CURLE_OK) firstFailure_ = result;
  }
  CURLcode FirstFailure() const { return firstFailure_; }

 private:
  CURL* handle_;
  CURLcode firstFailure_ = CURLE_OK;
};

// Appends to a command list; false when curl is out of memory.
bool Append(CommandList& list, const std::string& command) {
  curl_slist* grown = curl_slist_append(list.get(), command.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

int Fail(std::string& status, const std::string& text) {
  status = text;
  return -1;
}

// The error text when the request must be refused before a byte goes out, else nullopt.
std::optional<std::string> Refusal(const FtpLogin& login, const Request& request, bool cancelled) {
  const char* transferOperation = request.upload ? kOpPutFile : kOpDeleteFile;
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
  if (HasControlCharacter(request.remoteDir)) {
    return FtpErrorText(CURLE_URL_MALFORMAT, kOpChangeDirectory, "Steuerzeichen im Verzeichnisnamen");
  }
  if (request.remoteFile.empty()) return FtpErrorText(CURLE_URL_MALFORMAT, transferOperation, "Kein Dateiname");
  if (HasControlCharacter(request.remoteFile)) {
    return FtpErrorText(CURLE_URL_MALFORMAT, transferOperation, "Steuerzeichen im Dateinamen");
  }
  return std::nullopt;
}

int RunSession(const FtpLogin& login, const Request& request, const FtpTimeouts& timeouts,
               const std::atomic<bool>& cancelled, std::string& status) {
  if (const auto refusal = Refusal(login, request, cancelled.load())) return Fail(status, *refusal);
  const std::string serverUrl = *FtpServerUrl(login.server);
  const ServerEndpoint endpoint = *ParseServerField(login.server);
  const char* transferOperation = request.upload ? kOpPutFile : kOpDeleteFile;

  // A file that cannot even be opened fails here, without a session that would leave an empty file.
  LocalFileSource source;
  if (request.upload && !source.Open(request.localFile, !request.binaryMode)) {
    return Fail(status, FtpErrorText(CURLE_READ_ERROR, kOpPutFile, source.ErrorText()));
  }

  EnsureCurlInitialised();
  EasyHandle easy(curl_easy_init());
  if (!easy) return Fail(status, FtpErrorText(CURLE_FAILED_INIT, kOpOpen));

  // One CWD to the whole directory, exactly as given, before curl's own commands; curl itself
  // changes no directory (NOCWD) and stores or deletes the bare name.
  CommandList beforeTransfer;
  CommandList beforeStore;
  bool listsBuilt = true;
  if (!request.remoteDir.empty()) listsBuilt &= Append(beforeTransfer, "CWD " + request.remoteDir);
  if (!request.upload) listsBuilt &= Append(beforeTransfer, "DELE " + request.remoteFile);
  // curl's ASCII mode converts LF to CR LF itself and so turns CR LF into CR CR LF. It therefore
  // transfers in binary, and TYPE A goes out right before STOR while our read callback converts.
  if (request.upload && !request.binaryMode) listsBuilt &= Append(beforeStore, "TYPE A");
  if (!listsBuilt) return Fail(status, FtpErrorText(CURLE_OUT_OF_MEMORY, kOpOpen));

  CallbackContext context;
  context.source = &source;
  context.cancelled = &cancelled;

  Options options(easy.get());
  options.Set(CURLOPT_URL, (serverUrl + (request.upload ? EscapeUrlSegment(request.remoteFile) : "")).c_str());
  options.Set(CURLOPT_PROTOCOLS_STR, endpoint.scheme == ServerScheme::Ftps ? "ftps" : "ftp");
  // TLS: the server is verified inside the handshake, before curl sends USER and PASS.
  PeerVerification verification(endpoint, login.fingerprint);
  if (const int code = verification.Apply(easy.get()); code != 0) return Fail(status, FtpErrorText(code, kOpOpen));
  // The login goes in options, never in the URL: no error text or trace can show it.
  options.Set(CURLOPT_USERNAME, login.user.c_str());
  options.Set(CURLOPT_PASSWORD, login.password.c_str());
  // Proxy variables from the environment are ignored: CWD and DELE cannot pass an HTTP proxy.
  options.Set(CURLOPT_PROXY, "");
  options.Set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  options.Set(CURLOPT_PATH_AS_IS, 1L);  // a name is a name, never a "." or ".." to resolve
  if (beforeTransfer) options.Set(CURLOPT_QUOTE, beforeTransfer.get());
  if (beforeStore) options.Set(CURLOPT_PREQUOTE, beforeStore.get());
  if (request.upload) {
    options.Set(CURLOPT_UPLOAD, 1L);
    options.Set(CURLOPT_READFUNCTION, &ReadCallback);
    options.Set(CURLOPT_READDATA, &context);
  } else {
    options.Set(CURLOPT_NOBODY, 1L);  // no transfer of its own: the DELE in the command list is all
  }
  // "-": the data connection listens on the address the control connection uses.
  if (login.activeMode) options.Set(CURLOPT_FTPPORT, "-");
  options.Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  options.Set(CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));  // active mode
  options.Set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeouts.serverReply.count()));
  options.Set(CURLOPT_LOW_SPEED_LIMIT, timeouts.lowSpeedLimit);
  options.Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.lowSpeedTime.count()));
  options.Set(CURLOPT_NOPROGRESS, 0L);
  options.Set(CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
  options.Set(CURLOPT_XFERINFODATA, &context);
  // Verbose only feeds our debug callback, which follows the steps and never prints.
  options.Set(CURLOPT_VERBOSE, 1L);
  options.Set(CURLOPT_DEBUGFUNCTION, &DebugCallback);
  options.Set(CURLOPT_DEBUGDATA, &context);
  options.Set(CURLOPT_NOSIGNAL, 1L);      // runs on the engine thread; no SIGALRM for time-outs
  options.Set(CURLOPT_FORBID_REUSE, 1L);  // log out inside this call, not later
  if (options.FirstFailure() != CURLE_OK) return Fail(status, FtpErrorText(options.FirstFailure(), kOpOpen));

  const CURLcode result = curl_easy_perform(easy.get());
  if (result == CURLE_OK) {
    status = "OK";
    return 0;
  }

  if (const auto& refused = verification.Refused()) {
    if (login.onUnverifiedServer) login.onUnverifiedServer(*refused);
    return Fail(status, FtpErrorText(result, kOpConnect, verification.RefusalDetail()));
  }
  // ftpes:// to a server that refuses AUTH TLS: nothing of the login was sent.
  if (result == CURLE_USE_SSL_FAILED) {
    return Fail(status, FtpErrorText(result, kOpConnect,
                                     "Der Server bietet kein TLS an; ohne Verschlüsselung wird "
                                     "nichts gesendet",
                                     context.trace.RefusalReply()));
  }
  // The text is built now, while the trace still belongs to the failed step.
  const FtpStep step = context.trace.Step();
  const char* operation = step == FtpStep::kConnect           ? kOpConnect
                          : step == FtpStep::kChangeDirectory ? kOpChangeDirectory
                                                              : transferOperation;
  if (request.upload && source.ErrorNumber() != 0) {
    return Fail(status, FtpErrorText(CURLE_READ_ERROR, kOpPutFile, source.ErrorText()));
  }
  // curl's own wording is English and names commands the user never gave; the German message of
  // the code, what it concerns (the missing folder, the unknown name) and the server's reply say it
  // in the user's terms.
  const std::string detail = step == FtpStep::kChangeDirectory      ? request.remoteDir
                             : result == CURLE_COULDNT_RESOLVE_HOST ? login.server
                                                                    : std::string();
  return Fail(status, FtpErrorText(result, operation, detail, context.trace.RefusalReply()));
}

}  // namespace

CurlFtpClient::CurlFtpClient(FtpTimeouts timeouts)
    : timeouts_(timeouts), sftp_(std::make_unique<SftpSession>(timeouts_, cancelled_)) {}

CurlFtpClient::~CurlFtpClient() = default;

bool CurlFtpClient::IsSftp(const FtpLogin& login) {
  return SplitServerScheme(login.server).scheme == ServerScheme::Sftp;
}

void CurlFtpClient::BeginBatch() { batch_ = true; }

void CurlFtpClient::EndBatch() {
  batch_ = false;
  sftp_->Close();
}

int CurlFtpClient::UploadOneFile(const FtpLogin& login, bool binaryMode, const std::string& localFile,
                                 const std::string& remoteDir, const std::string& remoteFile, std::string& status) {
  if (IsSftp(login)) {
    const int result = sftp_->Upload(login, binaryMode, localFile, remoteDir, remoteFile, status);
    if (!batch_) sftp_->Close();
    return result;
  }
  Request request{.upload = true,
                  .binaryMode = binaryMode,
                  .localFile = localFile,
                  .remoteDir = remoteDir,
                  .remoteFile = remoteFile};
  return RunSession(login, request, timeouts_, cancelled_, status);
}

int CurlFtpClient::DeleteOneFile(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile,
                                 std::string& status) {
  if (IsSftp(login)) {
    const int result = sftp_->Delete(login, remoteDir, remoteFile, status);
    if (!batch_) sftp_->Close();
    return result;
  }
  Request request{
      .upload = false, .binaryMode = true, .localFile = {}, .remoteDir = remoteDir, .remoteFile = remoteFile};
  return RunSession(login, request, timeouts_, cancelled_, status);
}

void CurlFtpClient::Cancel() { cancelled_.store(true); }

int UploadOneFile(const std::string& server, const std::string& user, const std::string& password, bool activeMode,
                  bool binaryMode, const std::string& localFile, const std::string& remoteDir,
                  const std::string& remoteFile, std::string& status) {
  CurlFtpClient client;
  FtpLogin login;
  login.server = server;
  login.user = user;
  login.password = password;
  login.activeMode = activeMode;
  return client.UploadOneFile(login, binaryMode, localFile, remoteDir, remoteFile, status);
}

int DeleteOneFile(const std::string& server, const std::string& user, const std::string& password, bool activeMode,
                  const std::string& remoteDir, const std::string& remoteFile, std::string& status) {
  CurlFtpClient client;
  FtpLogin login;
  login.server = server;
  login.user = user;
  login.password = password;
  login.activeMode = activeMode;
  return client.DeleteOneFile(login, remoteDir, remoteFile, status);
}

}  // namespace kestrava
