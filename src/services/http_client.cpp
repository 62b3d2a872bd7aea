/*
 * Runs HTTP requests through libcurl and decides which addresses may receive the program's cloud
 * identity. A send first vets the URL when the request carries identity, then builds the header
 * list, configures a fresh easy handle and performs the transfer. While it runs, libcurl calls
 * back with status lines, headers and body pieces, which gather in one Transfer on the sender's
 * stack; that record then decides whether the result is a response or a failure. Handles share
 * DNS, TLS-session and connection caches owned by the client, so a client has to outlive the sends
 * running on it.
 */
#include "services/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "common/html_sanitizer.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::services {

namespace {

// Folds only A to Z, so the result doesn't depend on the locale; bytes outside ASCII must match
// exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  // With flags 0 the part comes back as it stands in the URL, without percent-decoding. A part the
  // URL lacks is reported as an error code, which becomes nullopt here.
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
  // libcurl hands over ownership of the text. It is wrapped before the copy so that it is freed
  // even if building the std::string throws.
  std::unique_ptr<char, CurlFree> owned(raw);
  return std::string(raw);
}

bool is_loopback_host(std::string host) {
  if (iequals(host, "localhost")) return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    // The URL parser keeps the brackets around an IPv6 host, but inet_pton doesn't accept them:
    // "[::1]" becomes "::1".
    host = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  }
  // inet_pton takes only the plain dotted-quad form, so shorthand and octal
  // spellings that other parsers read differently never pass.
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1) return false;
  return (ntohl(v4.s_addr) >> 24) == 127;
}

// The address as shown in messages: no user name, password, query or fragment.
std::string displayable(CURLU* url, std::string_view raw) {
  // The parts are removed from a duplicate because the caller's handle must keep its full URL.
  CurlUrl copy(curl_url_dup(url));
  if (!copy) return std::string(raw);
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY,
                         CURLUPART_FRAGMENT}) {
    curl_url_set(copy.get(), part, nullptr, 0);
  }
  return url_part(copy.get(), CURLUPART_URL).value_or(std::string(raw));
}

struct CheckedUrl {
  CurlUrl url;
  // Tells send to bypass proxies, since plain http is accepted only for this machine.
  bool loopback_http = false;
};

// The URL is parsed once, and that same parse is what the transfer uses, so the
// host that was checked is the host that is contacted.
Result<CheckedUrl> parse_cloud_url(std::string_view raw) {
  CurlUrl url(curl_url());
  if (!url) return fail("The HTTP client could not read an address.");
  // The view need not end in a NUL, which the C interface requires, hence the copy.
  std::string text(raw);
  // Flags 0 means no scheme is guessed or assumed, so a bare "example.com" fails here instead of
  // being read as http.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return fail(fmt::format("The cloud address {} is not a valid address. Use an https address in Settings.", raw));
  }
  // A missing scheme or host becomes an empty string, which matches neither accepted case below
  // and ends in the refusal.
  auto scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
  auto host = url_part(url.get(), CURLUPART_HOST).value_or("");
  if (iequals(scheme, "https") && !host.empty()) return CheckedUrl{std::move(url), false};
  if (iequals(scheme, "http") && is_loopback_host(host)) return CheckedUrl{std::move(url), true};
  return fail(fmt::format("The cloud address {} is not secure. Use an https address in Settings.",
                          displayable(url.get(), raw)));
}

// A NUL would end the header line early inside libcurl, and CR or LF would
// start a line of the caller's choosing.
bool has_forbidden_value_byte(std::string_view s) {
  // The length 3 is given explicitly because a view built from the bare literal would stop at the
  // NUL and search for CR and LF only.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Header names are HTTP tokens: letters, digits and !#$%&'*+-.^_`|~.
bool is_header_token(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Space, colon, control characters and bytes from 0x80 up are in neither set, so a name can't
    // end early or run into its value.
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Adds a line and keeps the list owned throughout. On failure libcurl leaves the existing list
// untouched, and the caller's Slist still frees it.
bool append(Slist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (!next) return false;
  (void)list.release();
  // For a non-empty list, the returned pointer is the same head as before. Without the release
  // above, reset would free the very list it is about to hold.
  list.reset(next);
  return true;
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};

// State shared by send and its callbacks for one transfer. Each send has its own, and libcurl runs
// the callbacks inside curl_easy_perform on the sending thread, so it needs no lock.
struct Transfer {
  const HttpRequest* request = nullptr;
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;  // of a 2xx body
  HttpResponse response;
  long status = 0;  // of the latest status line
  bool error_body_cut = false;
  std::size_t body_bytes = 0;  // of a 2xx body, also what went to the sink
  std::optional<Error> stopped;  // why the transfer was stopped by us
};

// "HTTP/1.1 503 Service Unavailable" gives 503; anything unreadable 0.
long status_of_line(std::string_view line) {
  const auto space = line.find(' ');
  // Three digits must follow the first space: in "HTTP/1.1 503" the space is at index 8, so at
  // least 12 characters are needed. A reason phrase is optional.
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// Receives the body piece by piece. Returning a count other than the one offered makes libcurl end
// with CURLE_WRITE_ERROR, so the reason is recorded in the Transfer first, and send reads it from
// there.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string& body = t->response.body;
  const bool error_reply = t->status < 200 || t->status > 299;
  if (error_reply && body.size() + n > kErrorReplyMaxBytes) {
    // Takes just enough to fill the bound: with 65,000 bytes held and 1,000 arriving, 536 are
    // added to reach 65,536. The subtraction can't wrap, because this function never lets an error
    // body grow past the bound.
    body.append(data, kErrorReplyMaxBytes - body.size());
    t->error_body_cut = true;
    return 0;  // stops the transfer; the answer keeps what was read
  }
  if (!error_reply) {
    // The check comes before the piece is stored or passed on, so neither the body nor the sink
    // gets bytes past the bound. A body of exactly the allowed size passes.
    if (t->body_bytes + n > t->max_body_bytes) {
      t->stopped = Error(ErrorKind::invalid_input,
                         fmt::format("The answer is larger than the {} bytes allowed; the transfer was stopped.",
                                     t->max_body_bytes),
                         kAnswerPastBoundCode);
      return 0;
    }
    t->body_bytes += n;
    if (t->request->body_sink) {
      if (auto taken = t->request->body_sink(std::string_view(data, n)); !taken) {
        // The sink's own error is kept, as libcurl would otherwise report only a generic write
        // error.
        t->stopped = std::move(taken.error());
        return 0;
      }
      return n;
    }
  }
  body.append(data, n);
  return n;
}

// libcurl calls this from time to time during the transfer, so a cancel takes effect at the next
// call, not at once. A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel->load() ? 1 : 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line starts a new response (an interim 100 or a proxy's answer);
  // only the final response's headers are kept.
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();
    // Headers arrive before the body, so on_body can already tell a 2xx reply from an error reply
    // by this value.
    t->status = status_of_line(line);
    return size * count;
  }
  auto colon = line.find(':');
  // The blank line that ends the headers has no colon and is skipped here. The full size is still
  // returned, since a smaller count would abort the transfer.
  if (colon == std::string_view::npos) return size * count;
  // Splits at the first colon only, so "X: a:b" gives the value "a:b".
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->response.headers.emplace_back(std::string(name), std::string(value));
  return size * count;
}

std::once_flag g_curl_global_once;
CURLcode g_curl_global_code = CURLE_OK;

}  // namespace

HttpRequest& HttpRequest::set_header(std::string_view name, std::string_view value) {
  for (auto& [k, v] : headers) {
    if (iequals(k, name)) {
      // The entry keeps its position and the spelling of its name; only the value changes. Only
      // the first match is replaced, so duplicates pushed straight into headers remain.
      v = std::string(value);
      return *this;
    }
  }
  headers.emplace_back(std::string(name), std::string(value));
  return *this;
}

std::optional<std::string> HttpRequest::header(std::string_view name) const { return find_header(headers, name); }

std::optional<std::string> HttpResponse::header(std::string_view name) const { return find_header(headers, name); }

// Either of these headers makes carries_cloud_identity true, so a request passed through here can
// then be sent only to an address that parse_cloud_url accepts.
HttpRequest& add_client_headers(HttpRequest& request) {
  request.set_header(kVersionHeader, KERBONIX_VERSION);
  request.set_header(kClientHeader, "desktop");
  return request;
}

std::string reply_text_for_message(std::string_view text) {
  // An error page would fill the message with markup across many lines; what
  // it says is its text.
  if (common::looks_like_html_page(text)) {
    // Cutting comes last so that the limit counts readable text and not markup or runs of white
    // space.
    return cut_with_ellipsis(records::collapse_whitespace(common::html_page_text(text)), kQuotedReplyMaxChars);
  }
  return cut_with_ellipsis(text, kQuotedReplyMaxChars);
}

// Uses the same parse as send, so an address accepted here passes the address check there too.
Result<void> check_cloud_url(std::string_view url) {
  TRY(parse_cloud_url(url));
  return {};
}

Result<UrlParts> parse_absolute_url(std::string_view text) {
  CurlUrl url(curl_url());
  if (!url) return fail("The HTTP client could not read an address.");
  const std::string owned(text);
  // The flag admits schemes libcurl can't transfer. This function only takes a URL apart; it
  // doesn't apply the https or loopback rule.
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  auto lower = [](std::string v) {
    for (char& c : v) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return v;
  };
  const bool user_info = url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD);
  UrlParts parts{lower(url_part(url.get(), CURLUPART_SCHEME).value_or("")),
                 lower(url_part(url.get(), CURLUPART_HOST).value_or("")), user_info};
  // A port equal to the scheme's default counts as none, as the URL standard drops it.
  char* port_text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_PORT, &port_text, CURLU_NO_DEFAULT_PORT) == CURLUE_OK && port_text) {
    std::unique_ptr<char, CurlFree> owned(port_text);
    // The parser has already limited the port to 65535, so it fits an int. With https, ":443"
    // never gets here and leaves port unset, while ":8443" gives 8443.
    parts.port = std::stoi(port_text);
  }
  parts.path = url_part(url.get(), CURLUPART_PATH).value_or("/");
  if (parts.path.empty()) parts.path = "/";
  parts.query = url_part(url.get(), CURLUPART_QUERY).value_or("");
  return parts;
}

bool carries_cloud_identity(const HttpRequest& request) {
  // Presence counts, not content: a token set to an empty string still brings in the address
  // check.
  if (request.bearer_token) return true;
  for (const auto& [name, value] : request.headers) {
    if (iequals(name, "Authorization") || iequals(name, kVersionHeader) || iequals(name, kClientHeader)) return true;
  }
  return false;
}

// Owns the libcurl share handle and one mutex for each kind of shared data, so work on one kind
// doesn't hold up another.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Shared() {
    // The destructor body runs before the members are destroyed, so the mutexes still exist if the
    // cleanup calls lock and unlock.
    if (share) curl_share_cleanup(share);
  }

  // The requested access mode is ignored: readers take the mutex exclusively too, as std::mutex
  // has no shared mode.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
  }
};

HttpClient::HttpClient(HttpClientOptions options, std::unique_ptr<Shared> shared)
    : options_(options), shared_(std::move(shared)) {}

// Defined here because Shared is incomplete in the header, and unique_ptr needs the complete type
// to delete it.
HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
  // Global set-up runs once per process. Its result is stored so that later calls see the same
  // failure instead of carrying on without it.
  std::call_once(g_curl_global_once, [] { g_curl_global_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (g_curl_global_code != CURLE_OK) return fail(curl_easy_strerror(g_curl_global_code));

  auto shared = std::make_unique<Shared>();
  shared->share = curl_share_init();
  if (!shared->share) return fail("libcurl could not create the shared connection cache.");
  // libcurl's setter is variadic, so the value must arrive with exactly the type the option
  // expects; the auto parameter preserves it.
  auto set = [&](CURLSHoption option, auto value) -> Result<void> {
    CURLSHcode code = curl_share_setopt(shared->share, option, value);
    if (code != CURLSHE_OK) return fail(curl_share_strerror(code));
    return {};
  };
  TRY_VOID(set(CURLSHOPT_LOCKFUNC, &Shared::lock));
  TRY_VOID(set(CURLSHOPT_UNLOCKFUNC, &Shared::unlock));
  // The callbacks get the heap address of the Shared object, which stays the same when the
  // unique_ptr moves into the client below.
  TRY_VOID(set(CURLSHOPT_USERDATA, static_cast<void*>(shared.get())));
  TRY_VOID(set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS));
  TRY_VOID(set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION));
  TRY_VOID(set(CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT));
  // The constructor is private, so make_shared couldn't call it.
  return std::shared_ptr<HttpClient>(new HttpClient(options, std::move(shared)));
}

Error remote_failure(long status, std::string message) {
  return Error(ErrorKind::remote, std::move(message), static_cast<int>(status));
}

bool answer_not_read_whole(const HttpFailure& failure) {
  switch (failure.kind) {
    case ErrorKind::timed_out:
      return true;
    case ErrorKind::remote:
      // remote_failure sets the HTTP status as the code, while a broken transfer reported by send
      // has none; that difference separates the two cases.
      return !failure.code;  // a reply with a status was read
    case ErrorKind::invalid_input:
      // Refusals before sending have the same kind, so only the code shows that an answer had
      // begun to arrive.
      return failure.code == kAnswerPastBoundCode;
    default:
      return false;
  }
}

namespace {

// The kind of a transfer that ended without a response.
ErrorKind transfer_failure_kind(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::timed_out;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::cancelled;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::invalid_input;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_NOT_BUILT_IN:
      return ErrorKind::internal;
    default:  // no connection, a broken one, a TLS failure, a reply that isn't HTTP
      return ErrorKind::remote;
  }
}

}  // namespace

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  const auto refuse = [](std::string message) { return fail(ErrorKind::invalid_input, std::move(message)); };
  std::optional<CheckedUrl> checked;
  if (carries_cloud_identity(request)) {
    auto parsed = parse_cloud_url(request.url);
    // Only the message is carried over; the kind becomes invalid_input, like the other refusals
    // made before sending.
    if (!parsed) return refuse(std::move(parsed.error().message));
    checked = std::move(*parsed);
  }

  // libcurl keeps a pointer to this list and doesn't copy it. Being declared before the easy
  // handle, it is freed after it.
  Slist headers;
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (!is_header_token(name) || has_forbidden_value_byte(value)) {
      return refuse("A request header holds characters that can't be sent.");
    }
    if (iequals(name, "Content-Type")) has_content_type = true;
    // "Name;" is libcurl's way of sending a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!append(headers, line)) return fail("The HTTP client ran out of memory.");
  }
  if (request.bearer_token) {
    if (has_forbidden_value_byte(*request.bearer_token)) return refuse("The cloud token is not valid.");
    if (!append(headers, "Authorization: Bearer " + *request.bearer_token)) {
      return fail("The HTTP client ran out of memory.");
    }
  }
  // No "Expect: 100-continue" round trip, and no form content type that the
  // caller didn't ask for.
  if (!append(headers, "Expect:")) return fail("The HTTP client ran out of memory.");
  if (!has_content_type && !append(headers, "Content-Type:")) return fail("The HTTP client ran out of memory.");

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("The HTTP client could not start a request.");
  CURL* e = easy.get();
  std::array<char, CURL_ERROR_SIZE> error{};
  Transfer transfer;
  transfer.request = &request;
  transfer.max_body_bytes = request.max_body_bytes.value_or(options_.max_body_bytes);

  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error.data());
  // Keeps libcurl from using signals for time-outs, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SHARE, shared_->share);
  // Requests without identity skip parse_cloud_url, so this is what limits their scheme. Redirects
  // are not switched on, so a 3xx reply comes back as a response and the request's headers aren't
  // sent on to another host.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(request.connect_timeout.value_or(options_.connect_timeout).count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.value_or(options_.timeout).count()));
  if (checked) {
    // The handle is used, not copied, so checked must stay alive until the transfer is over.
    curl_easy_setopt(e, CURLOPT_CURLU, checked->url.get());
    // A token for this machine never takes a detour through a proxy.
    if (checked->loopback_http) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  } else {
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  }

  const std::string& method = request.method;
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && request.body.empty()) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    if (!request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
      // The explicit size lets a body with NUL bytes go out whole. libcurl reads the body from the
      // request's own memory, so the request must not change during the send.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    }
    // Setting post fields makes libcurl use POST, so another method has to be named: a PUT, or a
    // GET with a body, keeps its name this way. Method names are compared with case.
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);

  if (request.cancel) {
    // A flag that is already set ends the send before a connection is opened.
    if (request.cancel->load()) return fail(ErrorKind::cancelled, std::string(kRequestCancelledMessage));
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, static_cast<const void*>(request.cancel.get()));
  }

  CURLcode code = curl_easy_perform(e);
  // Checked before the libcurl code, which would say only that writing failed and not why.
  if (transfer.stopped) return fail(std::move(*transfer.stopped));
  // Cutting an error reply at its bound was deliberate, so the write error it caused counts as
  // success and the caller gets the status with the part that was read.
  if (code == CURLE_WRITE_ERROR && transfer.error_body_cut) code = CURLE_OK;
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail(ErrorKind::cancelled, std::string(kRequestCancelledMessage));
  if (code != CURLE_OK) {
    return fail(transfer_failure_kind(code),
                error[0] ? std::string(error.data()) : std::string(curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = status;
  return std::move(transfer.response);
}

HttpClientHandle shared_http_client() {
  static std::once_flag once;
  // Never destroyed: background tasks may still send while the process exits.
  static HttpClientHandle* client = nullptr;
  std::call_once(once, [] {
    auto built = HttpClient::create(HttpClientOptions{});
    if (!built) fatal("shared HTTP client configuration is valid: " + built.error().message);
    client = new HttpClientHandle(std::move(*built));
  });
  // Callers get a copy of one handle and share its options, so a different time-out or body bound
  // is set on the request itself.
  return *client;
}

}  // namespace kerbonix::services
