#include "ftp/curl_connection.h"

#include <curl/curl.h>
#include <sys/select.h>

#include <algorithm>
#include <mutex>

#include "ftp/ftp_request_text.h"
#include "ftp/local_file_source.h"
#include "ftp/peer_verification.h"
#include "ftp/send_queue.h"

namespace kestrava {

namespace {

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CommandList = std::unique_ptr<curl_slist, SlistFree>;

// Appends to a command list; false when curl is out of memory.
bool Append(CommandList& list, const std::string& command) {
  curl_slist* grown = curl_slist_append(list.get(), command.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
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
  void Note(CURLcode result) {
    if (firstFailure_ == CURLE_OK) firstFailure_ = result;
  }
  CURLcode FirstFailure() const { return firstFailure_; }

 private:
  CURL* handle_;
  CURLcode firstFailure_ = CURLE_OK;
};

}  // namespace

// What the curl callbacks need. Lives as long as the handle: curl also calls the debug callback
// while it logs out in curl_easy_cleanup.
struct CurlConnection::State {
  const std::atomic<bool>* cancelled = nullptr;
  const FtpTimeouts* timeouts = nullptr;
  bool ignoreCancel = false;
  LocalFileSource* source = nullptr;
  curl_socket_t lastSocket = CURL_SOCKET_BAD;  // the data connection once the transfer runs
  FtpCommandTrace trace;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CommandList commands;
  CommandList beforeStore;
  CommandList afterStore;

  bool Cancelled() const { return !ignoreCancel && cancelled->load(); }
};

namespace {

using State = CurlConnection::State;

size_t ReadCallback(char* buffer, size_t size, size_t count, void* context) {
  auto* state = static_cast<State*>(context);
  const size_t got = state->source->Read(buffer, size * count);
  if (got == LocalFileSource::kReadFailed) return CURL_READFUNC_ABORT;
  if (got == 0 && state->lastSocket != CURL_SOCKET_BAD) {
    // The server answers the STOR only once it has read everything; curl waits for that answer no
    // longer than the reply limit. On a slow server much of the file may still sit in our send
    // queue at this point, so wait here while it keeps draining.
    if (!WaitForSendQueueToDrain(static_cast<int>(state->lastSocket), state->timeouts->lowSpeedTime,
                                 [state] { return state->Cancelled(); })) {
      return CURL_READFUNC_ABORT;
    }
  }
  return got;
}

// curl calls this at least once a second, also while it waits for a reply: the place to cancel.
int ProgressCallback(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<State*>(context)->Cancelled() ? 1 : 0;
}

// Only follows the protocol; never prints anything (curl's own verbose output would show the login).
int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* context) {
  auto& trace = static_cast<State*>(context)->trace;
  if (type == CURLINFO_HEADER_OUT) trace.OnCommandSent(std::string_view(data, size));
  if (type == CURLINFO_HEADER_IN) trace.OnReplyReceived(std::string_view(data, size));
  return 0;
}

// Notes each socket curl opens; the last one of an upload is its data connection.
int SocketCallback(void* context, curl_socket_t socket, curlsocktype) {
  static_cast<State*>(context)->lastSocket = socket;
  return CURL_SOCKOPT_OK;
}

// True when curl watches no socket and set no timer: it has work of its own to do at once.
bool CurlWatchesNothing(CURLM* multi) {
  fd_set read, write, error;
  FD_ZERO(&read);
  FD_ZERO(&write);
  FD_ZERO(&error);
  int highest = -1;
  long timeout = -1;
  if (curl_multi_fdset(multi, &read, &write, &error, &highest) != CURLM_OK) return false;
  if (curl_multi_timeout(multi, &timeout) != CURLM_OK) return false;
  return highest == -1 && timeout != 0;
}

// Runs one transfer of `easy` on `multi`. curl_easy_perform would do the same, but it sleeps up to
// a second whenever curl has work to do and watches nothing (seen on a reused connection between the
// reply to EPSV and the connect of the data connection: a second lost on many files). Here such a
// state goes on at once, a few times, then with short waits that grow only while nothing happens.
CURLcode Perform(CURLM* multi, CURL* easy) {
  constexpr int kAtOnce = 3;
  constexpr int kShortestWait = 1;  // ms
  constexpr int kLongestWait = 100;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  int running = 1;
  int wait = kShortestWait;
  int atOnce = 0;
  CURLMcode status = CURLM_OK;
  for (;;) {
    status = curl_multi_perform(multi, &running);
    if (status != CURLM_OK || running == 0) break;
    if (CurlWatchesNothing(multi) && atOnce < kAtOnce) {
      ++atOnce;
      continue;
    }
    atOnce = 0;
    int ready = 0;
    status = curl_multi_poll(multi, nullptr, 0, wait, &ready);
    if (status != CURLM_OK) break;
    wait = ready > 0 ? kShortestWait : std::min(wait * 2, kLongestWait);
  }
  CURLcode result = status == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

}  // namespace

std::string FtpRequestResult::LastReplyTo(const std::string& verb) const {
  for (auto entry = replies.rbegin(); entry != replies.rend(); ++entry) {
    if (entry->verb == verb) return entry->reply;
  }
  return {};
}

CurlConnection::CurlConnection(const FtpTimeouts& timeouts, const std::atomic<bool>& cancelled)
    : timeouts_(timeouts), cancelled_(cancelled) {}

CurlConnection::~CurlConnection() { Close(); }

void CurlConnection::Close() {
  if (handle_ != nullptr) {
    // Logging out waits for the reply to QUIT: never longer than a short while. The multi handle
    // logs out with the limits of the last handle added to it, hence the last add.
    CURL* easy = static_cast<CURL*>(handle_);
    CURLM* multi = static_cast<CURLM*>(multi_);
    state_->ignoreCancel = true;
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, 5L);
    if (curl_multi_add_handle(multi, easy) == CURLM_OK) curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);  // sends QUIT on a live connection
    handle_ = nullptr;
    multi_ = nullptr;
  }
  state_.reset();
  entryPath_.reset();
  loginKey_.clear();
  verification_.reset();
}

FtpRequestResult CurlConnection::Run(const FtpLogin& login, const std::string& serverUrl, const FtpRequest& request) {
  FtpRequestResult result;
  const std::string key = login.server + '\n' + login.user + '\n' + login.password + '\n' +
                          (login.activeMode ? "A" : "P") + '\n' + login.fingerprint;
  if (handle_ != nullptr && key != loginKey_) Close();
  const bool hadConnection = handle_ != nullptr;
  if (handle_ == nullptr) {
    EnsureCurlInitialised();
    handle_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (handle_ == nullptr || multi_ == nullptr) {
      if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
      if (multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(multi_));
      handle_ = nullptr;
      multi_ = nullptr;
      result.code = CURLE_FAILED_INIT;
      return result;
    }
    state_ = std::make_unique<State>();
    state_->cancelled = &cancelled_;
    state_->timeouts = &timeouts_;
    loginKey_ = key;
    if (const auto endpoint = ParseServerField(login.server)) {
      verification_ = std::make_unique<PeerVerification>(*endpoint, login.fingerprint);
    }
  }
  CURL* easy = static_cast<CURL*>(handle_);
  State& state = *state_;
  state.trace = FtpCommandTrace();
  state.errorBuffer[0] = '\0';
  state.source = request.source;
  state.ignoreCancel = request.ignoreCancel;
  state.lastSocket = CURL_SOCKET_BAD;
  state.commands.reset();
  state.beforeStore.reset();
  state.afterStore.reset();
  bool listsBuilt = true;
  for (const auto& command : request.commands) listsBuilt &= Append(state.commands, command);
  for (const auto& command : request.beforeStore) listsBuilt &= Append(state.beforeStore, command);
  for (const auto& command : request.afterStore) listsBuilt &= Append(state.afterStore, command);
  if (!listsBuilt) {
    result.code = CURLE_OUT_OF_MEMORY;
    return result;
  }
  const bool upload = !request.uploadName.empty();

  Options options(easy);
  options.Set(CURLOPT_URL, (serverUrl + (upload ? EscapeUrlSegment(request.uploadName) : "")).c_str());
  // Implicit TLS has a protocol of its own; explicit TLS starts as plain FTP.
  options.Set(CURLOPT_PROTOCOLS_STR, serverUrl.starts_with("ftps://") ? "ftps" : "ftp");
  // TLS: the server is verified inside the handshake, before curl sends USER and PASS.
  if (verification_) options.Note(static_cast<CURLcode>(verification_->Apply(easy)));
  // The login goes in options, never in the URL: no error text or trace can show it.
  options.Set(CURLOPT_USERNAME, login.user.c_str());
  options.Set(CURLOPT_PASSWORD, login.password.c_str());
  // Proxy variables from the environment are ignored: CWD and DELE cannot pass an HTTP proxy.
  options.Set(CURLOPT_PROXY, "");
  // We send every CWD ourselves; curl stores the bare name in the directory we are in.
  options.Set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  options.Set(CURLOPT_PATH_AS_IS, 1L);  // a name is a name, never a "." or ".." to resolve
  options.Set(CURLOPT_QUOTE, state.commands.get());
  options.Set(CURLOPT_PREQUOTE, state.beforeStore.get());
  options.Set(CURLOPT_POSTQUOTE, state.afterStore.get());
  options.Set(CURLOPT_UPLOAD, upload ? 1L : 0L);
  // Without a transfer the command list is all: no listing, no SIZE of its own.
  options.Set(CURLOPT_NOBODY, upload ? 0L : 1L);
  options.Set(CURLOPT_READFUNCTION, &ReadCallback);
  options.Set(CURLOPT_READDATA, &state);
  // "-": the data connection listens on the address the control connection uses.
  options.Set(CURLOPT_FTPPORT, login.activeMode ? "-" : nullptr);
  options.Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  options.Set(CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));  // active mode
  options.Set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeouts_.serverReply.count()));
  options.Set(CURLOPT_LOW_SPEED_LIMIT, timeouts_.lowSpeedLimit);
  options.Set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts_.lowSpeedTime.count()));
  options.Set(CURLOPT_NOPROGRESS, 0L);
  options.Set(CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
  options.Set(CURLOPT_XFERINFODATA, &state);
  // Verbose only feeds our debug callback, which follows the steps and never prints.
  options.Set(CURLOPT_VERBOSE, 1L);
  options.Set(CURLOPT_DEBUGFUNCTION, &DebugCallback);
  options.Set(CURLOPT_DEBUGDATA, &state);
  options.Set(CURLOPT_SOCKOPTFUNCTION, &SocketCallback);
  options.Set(CURLOPT_SOCKOPTDATA, &state);
  options.Set(CURLOPT_ERRORBUFFER, state.errorBuffer);
  options.Set(CURLOPT_NOSIGNAL, 1L);  // runs on the engine thread; no SIGALRM for time-outs
  if (options.FirstFailure() != CURLE_OK) {
    result.code = options.FirstFailure();
    Close();
    return result;
  }

  result.code = Perform(static_cast<CURLM*>(multi_), easy);
  // A request that logged in ran on a new connection, whatever curl had kept before.
  const auto& sent = state.trace.Replies();
  const bool loggedIn =
      std::any_of(sent.begin(), sent.end(), [](const FtpCommandReply& entry) { return entry.verb == "USER"; });
  result.reusedConnection = hadConnection && !loggedIn;
  if (loggedIn) entryPath_.reset();
  char* entry = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry != nullptr) entryPath_ = entry;
  result.detail = state.errorBuffer;
  result.step = state.trace.Step();
  result.refusal = state.trace.RefusalReply();
  result.lastReply = state.trace.LastReply();
  result.replies = state.trace.Replies();
  result.saw421 = state.trace.Saw421();
  state.source = nullptr;
  if (verification_ && verification_->Refused()) {
    result.unverified = verification_->Refused();
    result.unverifiedDetail = verification_->RefusalDetail();
  }
  // curl drops a connection after most failures anyway; dropping it always keeps our idea of the
  // current directory true (a new login starts in the login directory).
  if (!result.Ok()) Close();
  return result;
}

}  // namespace kestrava
