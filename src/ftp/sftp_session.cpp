#include "ftp/sftp_session.h"

#include <curl/curl.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ftp/ftp_error_text.h"
#include "ftp/ftp_request_text.h"
#include "ftp/local_file_source.h"
#include "ftp/peer_verification.h"
#include "util/server_address.h"

namespace kestrava {

namespace {

constexpr const char* kCancelledText = "Vorgang abgebrochen";

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CommandList = std::unique_ptr<curl_slist, SlistFree>;

CommandList MakeList(const std::vector<std::string>& commands) {
  CommandList list;
  for (const auto& command : commands) {
    curl_slist* grown = curl_slist_append(list.get(), command.c_str());
    if (grown == nullptr) return nullptr;
    list.release();
    list.reset(grown);
  }
  return list;
}

// A path as curl's SFTP commands read it: in double quotes, with " and \ escaped, so blanks and
// any other byte stay part of the name.
std::string Quoted(const std::string& path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// dir + name with one "/" between; an empty dir is the session's start folder.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The URL path: "/~/" stands for the start folder in curl's SFTP URLs.
std::string UrlPath(const std::string& path) {
  std::string escaped;
  std::string segment;
  const auto flush = [&] {
    escaped += EscapeUrlSegment(segment);
    segment.clear();
  };
  for (const char c : path) {
    if (c == '/') {
      flush();
      escaped += '/';
    } else {
      segment += c;
    }
  }
  flush();
  return !path.empty() && path.front() == '/' ? escaped : "/~/" + escaped;
}

// Each level of dir that may need creating, outermost first ("a/b/" -> "a", "a/b").
std::vector<std::string> FolderLevels(const std::string& dir) {
  std::vector<std::string> levels;
  for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
    levels.push_back(dir.substr(0, at));
  }
  if (!dir.empty() && dir.back() != '/') levels.push_back(dir);
  return levels;
}

}  // namespace

size_t CrLfToLf::Convert(const char* in, size_t size, char* out) {
  size_t written = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = in[i];
    if (pendingCr_) {
      if (c != '\n') out[written++] = '\r';
      pendingCr_ = false;
    }
    if (c == '\r') {
      pendingCr_ = true;
    } else {
      out[written++] = c;
    }
  }
  return written;
}

size_t CrLfToLf::Finish(char* out) {
  if (!pendingCr_) return 0;
  pendingCr_ = false;
  out[0] = '\r';
  return 1;
}

// One transfer on the session's handle: the options every request shares, its own on top.
struct SftpSession::Perform {
  const std::atomic<bool>* cancelled = nullptr;
  bool ignoreCancel = false;
  LocalFileSource* source = nullptr;
  bool textFile = false;
  CrLfToLf converter;
  std::string scratch;
  bool loggedIn = false;  // the SSH login is done (on this or an earlier transfer)
  char errorBuffer[CURL_ERROR_SIZE] = {};

  static size_t Read(char* buffer, size_t size, size_t count, void* context) {
    auto& self = *static_cast<Perform*>(context);
    const size_t capacity = size * count;
    if (!self.textFile) {
      const size_t got = self.source->Read(buffer, capacity);
      return got == LocalFileSource::kReadFailed ? CURL_READFUNC_ABORT : got;
    }
    if (capacity < 2) return CURL_READFUNC_ABORT;
    self.scratch.resize(capacity - 1);
    for (;;) {
      const size_t got = self.source->Read(self.scratch.data(), self.scratch.size());
      if (got == LocalFileSource::kReadFailed) return CURL_READFUNC_ABORT;
      if (got == 0) return self.converter.Finish(buffer);  // 0: the end of the file
      // A chunk of only a held-back CR gives nothing yet; 0 would end the upload early.
      if (const size_t written = self.converter.Convert(self.scratch.data(), got, buffer)) return written;
    }
  }

  static int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& self = *static_cast<Perform*>(context);
    return !self.ignoreCancel && self.cancelled->load() ? 1 : 0;
  }

  // Follows the steps only; never prints (curl's text could show paths of the login).
  static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* context) {
    if (type != CURLINFO_TEXT) return 0;
    const std::string_view text(data, size);
    if (text.starts_with("Authentication complete") || text.starts_with("Re-using existing connection")) {
      static_cast<Perform*>(context)->loggedIn = true;
    }
    return 0;
  }
};

namespace {

// What one transfer does besides the login.
struct SftpRequest {
  std::string urlPath = "/~/";
  std::vector<std::string> before;    // curl's SFTP commands; a leading "*" lets a failure pass
  std::vector<std::string> after;     // after a successful upload
  LocalFileSource* source = nullptr;  // set: upload to urlPath
  bool textFile = false;
  bool ignoreCancel = false;  // a short clean-up after a cancelled upload
};

struct SftpResult {
  CURLcode code = CURLE_OK;
  bool loggedIn = false;
  std::string detail;
};

}  // namespace

SftpSession::SftpSession(const FtpTimeouts& timeouts, const std::atomic<bool>& cancelled)
    : timeouts_(timeouts), cancelled_(cancelled) {}

SftpSession::~SftpSession() { Close(); }

void SftpSession::Close() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
  handle_ = nullptr;
  loggedIn_ = false;
}

int SftpSession::Fail(std::string& status, const std::string& text) {
  // A failed transfer may leave the SSH connection in any state: the next one starts afresh.
  Close();
  status = text;
  return -1;
}

// Runs one transfer; verification, login and the connection are shared with the ones before.
static SftpResult RunSftp(CURL* easy, const FtpLogin& login, const std::string& serverUrl,
                          PeerVerification& verification, const FtpTimeouts& timeouts,
                          const std::atomic<bool>& cancelled, bool loggedIn, const SftpRequest& request) {
  SftpResult result;
  curl_easy_reset(easy);  // keeps the live connection
  SftpSession::Perform perform;
  perform.cancelled = &cancelled;
  perform.ignoreCancel = request.ignoreCancel;
  perform.source = request.source;
  perform.textFile = request.textFile;
  perform.loggedIn = loggedIn;
  CommandList before = MakeList(request.before);
  CommandList after = MakeList(request.after);
  if ((!request.before.empty() && !before) || (!request.after.empty() && !after)) {
    result.code = CURLE_OUT_OF_MEMORY;
    return result;
  }

  CURLcode failed = CURLE_OK;
  const auto set = [&failed](CURLcode code) {
    if (failed == CURLE_OK) failed = code;
  };
  const std::string url = serverUrl.substr(0, serverUrl.size() - 1) + request.urlPath;
  set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "sftp"));
  // The login goes in options, never in the URL: no error text can show it.
  set(curl_easy_setopt(easy, CURLOPT_USERNAME, login.user.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PASSWORD, login.password.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
  set(curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L));
  if (const int code = verification.Apply(easy); code != 0) set(static_cast<CURLcode>(code));
  if (before) set(curl_easy_setopt(easy, CURLOPT_QUOTE, before.get()));
  if (after) set(curl_easy_setopt(easy, CURLOPT_POSTQUOTE, after.get()));
  if (request.source != nullptr) {
    set(curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L));
    set(curl_easy_setopt(easy, CURLOPT_READFUNCTION, &SftpSession::Perform::Read));
    set(curl_easy_setopt(easy, CURLOPT_READDATA, &perform));
    // New files readable by the web server, as an FTP upload would make them.
    set(curl_easy_setopt(easy, CURLOPT_NEW_FILE_PERMS, 0644L));
  } else {
    set(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));  // only the commands
  }
  set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count())));
  set(curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeouts.serverReply.count())));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, timeouts.lowSpeedLimit));
  set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.lowSpeedTime.count())));
  set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &SftpSession::Perform::Progress));
  set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &perform));
  set(curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L));  // feeds Debug only, which never prints
  set(curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &SftpSession::Perform::Debug));
  set(curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &perform));
  set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, perform.errorBuffer));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  if (failed != CURLE_OK) {
    result.code = failed;
    return result;
  }
  result.code = curl_easy_perform(easy);
  result.loggedIn = perform.loggedIn;
  // curl's own text is English and says nothing the German message does not; a cancel is named.
  result.detail = (result.code == CURLE_ABORTED_BY_CALLBACK && cancelled.load()) ? kCancelledText : "";
  return result;
}

bool SftpSession::Prepare(const FtpLogin& login, std::string& serverUrl, std::string& status) {
  if (cancelled_.load())
    return Fail(status, FtpErrorText(CURLE_ABORTED_BY_CALLBACK, kOpConnect, kCancelledText)), false;
  const auto url = FtpServerUrl(login.server);
  const auto endpoint = ParseServerField(login.server);
  if (!url || !endpoint)
    return Fail(status, FtpErrorText(CURLE_URL_MALFORMAT, kOpConnect, "Ungültiger Servername")), false;
  if (HasControlCharacter(login.user)) {
    return Fail(status, FtpErrorText(CURLE_URL_MALFORMAT, kOpConnect, "Steuerzeichen im Benutzernamen")), false;
  }
  if (HasControlCharacter(login.password)) {
    return Fail(status, FtpErrorText(CURLE_URL_MALFORMAT, kOpConnect, "Steuerzeichen im Passwort")), false;
  }
  // Another server or account: the connection of the one before is of no use.
  const std::string key = login.server + '\n' + login.user + '\n' + login.password + '\n' + login.fingerprint;
  if (key != loginKey_) Close();
  loginKey_ = key;
  if (handle_ == nullptr) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = curl_easy_init();
    if (handle_ == nullptr) return Fail(status, FtpErrorText(CURLE_FAILED_INIT, kOpOpen)), false;
  }
  verification_ = std::make_unique<PeerVerification>(*endpoint, login.fingerprint);
  serverUrl = *url;
  return true;
}

int SftpSession::Failure(const FtpLogin& login, int code, const std::string& detail, bool loggedIn,
                         const char* operation, std::string& status) {
  if (verification_ && verification_->Refused()) {
    if (login.onUnverifiedServer) login.onUnverifiedServer(*verification_->Refused());
    return Fail(status, FtpErrorText(code, kOpConnect, verification_->RefusalDetail()));
  }
  return Fail(status, FtpErrorText(code, loggedIn ? operation : kOpConnect, detail));
}

int SftpSession::Upload(const FtpLogin& login, bool binaryMode, const std::string& localFile,
                        const std::string& remoteDir, const std::string& remoteFile, std::string& status) {
  std::string serverUrl;
  if (!Prepare(login, serverUrl, status)) return -1;
  if (HasControlCharacter(remoteDir)) {
    return Fail(status, FtpErrorText(CURLE_URL_MALFORMAT, kOpChangeDirectory, "Steuerzeichen im Verzeichnisnamen"));
  }
  if (remoteFile.empty()) return Fail(status, FtpErrorText(CURLE_URL_MALFORMAT, kOpPutFile, "Kein Dateiname"));
  if (HasControlCharacter(remoteFile)) {
    return Fail(status, FtpErrorText(CURLE_URL_MALFORMAT, kOpPutFile, "Steuerzeichen im Dateinamen"));
  }
  CURL* easy = static_cast<CURL*>(handle_);

  const std::string target = Join(remoteDir, remoteFile);
  // In the same folder, so the rename stays on one file system.
  const std::string temporary = login.temporaryNames ? Join(remoteDir, temporaryNames_.Next()) : target;
  SftpRequest request;
  request.urlPath = UrlPath(temporary);
  request.textFile = !binaryMode;

  SftpResult result;
  std::optional<LocalFileSource> opened;  // afresh for each attempt
  for (int attempt = 0; attempt < 2; ++attempt) {
    LocalFileSource& source = opened.emplace();
    if (!source.Open(localFile, false)) {
      return Fail(status,
                  FtpErrorText(CURLE_READ_ERROR, kOpPutFile, "Lokale Datei nicht lesbar: " + source.ErrorText()));
    }
    request.source = &source;
    result = RunSftp(easy, login, serverUrl, *verification_, timeouts_, cancelled_, loggedIn_, request);
    request.source = nullptr;
    loggedIn_ = result.loggedIn;
    if (source.ErrorNumber() != 0) {
      if (login.temporaryNames) RemoveQuietly(login, serverUrl, temporary);
      return Fail(status,
                  FtpErrorText(CURLE_READ_ERROR, kOpPutFile, "Lesefehler in der lokalen Datei: " + source.ErrorText()));
    }
    // The folder is missing: create each level, then send once more.
    if (result.code == CURLE_REMOTE_FILE_NOT_FOUND && attempt == 0 && login.createFolders && loggedIn_) {
      if (!CreateFolders(login, serverUrl, remoteDir, status)) return -1;
      continue;
    }
    break;
  }
  if (result.code != CURLE_OK) {
    if (login.temporaryNames && result.loggedIn) RemoveQuietly(login, serverUrl, temporary);
    // Without the folder the upload is refused like an FTP CWD into a missing folder.
    if (result.code == CURLE_REMOTE_FILE_NOT_FOUND && result.loggedIn) {
      return Failure(login, result.code, remoteDir, true, kOpChangeDirectory, status);
    }
    return Failure(login, result.code, "", result.loggedIn, kOpPutFile, status);
  }
  // Never publish a file that changed while it was read: drop the copy, send it again later.
  if (opened->ChangedSinceOpen()) {
    if (login.temporaryNames) RemoveQuietly(login, serverUrl, temporary);
    status = "Die lokale Datei wurde während des Uploads geändert; sie wird beim nächsten Durchlauf erneut übertragen.";
    return kFtpSourceChanged;
  }
  if (!login.temporaryNames) {
    status = "OK";
    return 0;
  }

  // OpenSSH's server does not rename over an existing file: then the old one goes right before
  // the rename, from then on at once for this server.
  const bool deleteFirst = renameNeedsDelete_.contains(login.server);
  SftpRequest rename;
  if (deleteFirst) rename.before.push_back("*rm " + Quoted(target));
  rename.before.push_back("rename " + Quoted(temporary) + " " + Quoted(target));
  SftpResult renamed = RunSftp(easy, login, serverUrl, *verification_, timeouts_, cancelled_, loggedIn_, rename);
  if (renamed.code == CURLE_QUOTE_ERROR && !deleteFirst) {
    SftpRequest replace;
    replace.before = {"*rm " + Quoted(target), "rename " + Quoted(temporary) + " " + Quoted(target)};
    renamed = RunSftp(easy, login, serverUrl, *verification_, timeouts_, cancelled_, loggedIn_, replace);
    if (renamed.code == CURLE_OK) {
      renameNeedsDelete_.insert(login.server);
      if (login.onNotice) {
        login.onNotice("Der Server " + ServerDisplayName(login.server) +
                       " benennt keine Datei über eine vorhandene um; die alte Datei wird jeweils unmittelbar vor dem "
                       "Umbenennen gelöscht.");
      }
    }
  }
  if (renamed.code != CURLE_OK) {
    RemoveQuietly(login, serverUrl, temporary);
    return Failure(login, renamed.code, "", renamed.loggedIn, kOpPutFile, status);
  }
  status = "OK";
  return 0;
}

bool SftpSession::CreateFolders(const FtpLogin& login, const std::string& serverUrl, const std::string& remoteDir,
                                std::string& status) {
  CURL* easy = static_cast<CURL*>(handle_);
  for (const auto& level : FolderLevels(remoteDir)) {
    SftpRequest request;
    request.before = {"mkdir " + Quoted(level)};
    const SftpResult made = RunSftp(easy, login, serverUrl, *verification_, timeouts_, cancelled_, loggedIn_, request);
    if (made.code == CURLE_OK) {
      if (login.onFolderCreated) login.onFolderCreated(level);
    } else if (made.code != CURLE_QUOTE_ERROR) {  // QUOTE_ERROR: the level exists already
      Failure(login, made.code, level, made.loggedIn, kOpCreateDirectory, status);
      return false;
    }
  }
  return true;
}

void SftpSession::RemoveQuietly(const FtpLogin& login, const std::string& serverUrl, const std::string& path) {
  if (handle_ == nullptr) return;
  SftpRequest request;
  request.before = {"*rm " + Quoted(path)};
  request.ignoreCancel = true;
  RunSftp(static_cast<CURL*>(handle_), login, serverUrl, *verification_, timeouts_, cancelled_, loggedIn_, request);
}

int SftpSession::Delete(const FtpLogin& login, const std::string& remoteDir, const std::string& remoteFile,
                        std::string& status) {
  std::string serverUrl;
  if (!Prepare(login, serverUrl, status)) return -1;
  if (HasControlCharacter(remoteDir)) {
    return Fail(status, FtpErrorText(CURLE_URL_MALFORMAT, kOpChangeDirectory, "Steuerzeichen im Verzeichnisnamen"));
  }
  if (remoteFile.empty()) return Fail(status, FtpErrorText(CURLE_URL_MALFORMAT, kOpDeleteFile, "Kein Dateiname"));
  if (HasControlCharacter(remoteFile)) {
    return Fail(status, FtpErrorText(CURLE_URL_MALFORMAT, kOpDeleteFile, "Steuerzeichen im Dateinamen"));
  }
  CURL* easy = static_cast<CURL*>(handle_);
  const std::string target = Join(remoteDir, remoteFile);
  SftpRequest request;
  request.before = {"rm " + Quoted(target)};
  const SftpResult result = RunSftp(easy, login, serverUrl, *verification_, timeouts_, cancelled_, loggedIn_, request);
  loggedIn_ = result.loggedIn;
  if (result.code == CURLE_OK) {
    status = "OK";
    return 0;
  }
  // Refused, but the file is verifiably not there (a look at it finds nothing): nothing to delete.
  if (result.code == CURLE_QUOTE_ERROR) {
    SftpRequest look;
    look.urlPath = UrlPath(target);
    const SftpResult seen = RunSftp(easy, login, serverUrl, *verification_, timeouts_, cancelled_, loggedIn_, look);
    if (seen.code == CURLE_REMOTE_FILE_NOT_FOUND) {
      status = "OK";
      return 0;
    }
  }
  return Failure(login, result.code, result.detail, result.loggedIn, kOpDeleteFile, status);
}

}  // namespace kestrava
