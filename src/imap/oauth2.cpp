// SPDX-License-Identifier: GPL-3.0-or-later
#include "imap/oauth2.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/uniquefd.h"

namespace kestrune {
namespace {

Status Invalid(std::string message)
{
    return Status::Failure(StatusKind::Invalid, std::move(message));
}

std::string Base64Url(const unsigned char* bytes, std::size_t size)
{
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, int(size));
    text.resize(std::size_t(written));
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

// A provider's name as written in any case.
std::string Lowered(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string RandomText(std::size_t bytes)
{
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), int(bytes)) != 1)
        return {};
    return Base64Url(random.data(), bytes);
}

// Percent-encodes all but the unreserved characters (RFC 3986), for a query or a form body.
std::string Escaped(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A query's value as a form sends it: "+" a space, %XX a byte.
std::string Unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of a key of a query ("a=1&b=2"), unescaped; empty when absent.
std::string QueryValue(std::string_view query, std::string_view key)
{
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key)
            return eq == std::string_view::npos ? std::string() : Unescaped(pair.substr(eq + 1));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return {};
}

std::string Form(std::initializer_list<std::pair<std::string_view, std::string_view>> fields)
{
    std::string body;
    for (const auto& [key, value] : fields) {
        if (value.empty())
            continue;
        if (!body.empty())
            body += '&';
        body += std::string(key) + "=" + Escaped(value);
    }
    return body;
}

// The host of an http or https address, without its port or brackets.
std::string_view UrlHost(std::string_view url)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[')
        return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

// Only https goes to another machine: the code, the tokens and the client secret cross it.
Status CheckEndpoint(std::string_view what, const std::string& url)
{
    const bool https = url.rfind("https://", 0) == 0;
    const bool local = url.rfind("http://", 0) == 0 && IsLocalServer(UrlHost(url));
    if (url.find_first_of(" \t\r\n") != std::string::npos || UrlHost(url).empty() || !(https || local))
        return Invalid("the " + std::string(what) + " must be an https address (http only on this computer): " + url);
    return Status();
}

struct Preset {
    std::string_view name;
    OAuthEndpoints endpoints;
};

const Preset* FindPreset(std::string_view provider)
{
    // Each provider's published endpoints for desktop programs and the scope of full IMAP access;
    // a refresh token from Microsoft needs offline_access too.
    static const Preset kPresets[] = {
        {"google", {"https://accounts.google.com/o/oauth2/v2/auth", "https://oauth2.googleapis.com/token",
                    "https://mail.google.com/"}},
        {"microsoft", {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
                       "https://login.microsoftonline.com/common/oauth2/v2.0/token",
                       "https://outlook.office.com/IMAP.AccessAsUser.All offline_access"}},
    };
    for (const Preset& preset : kPresets) {
        if (preset.name == provider)
            return &preset;
    }
    return nullptr;
}

struct Reply {
    long httpCode = 0;
    std::string body;
};

constexpr std::size_t kMaxReplyBytes = 1 << 20;

Status PostForm(const std::string& url, const std::string& body, Reply& reply)
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return Invalid("cannot start a connection");
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, url.rfind("https://", 0) == 0 ? "https" : "http");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> ownHeaders(headers, &curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* out) -> size_t {
        auto& text = *static_cast<std::string*>(out);
        if (text.size() + n > kMaxReplyBytes)
            return 0;
        text.append(data, n);
        return n;
    });
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        return Invalid(std::string(UrlHost(url)) + ": " + (errorText[0] ? errorText : curl_easy_strerror(code)));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.httpCode);
    return Status();
}

std::string JsonString(const nlohmann::json& json, const char* key)
{
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The token endpoint's answer: a new access token (and maybe a new refresh token), or its error.
Status TokenRequest(const OAuthEndpoints& endpoints, const std::string& body, OAuthGrant& grant,
                    OAuthAccess& access, bool* signInAgain)
{
    Reply reply;
    if (Status posted = PostForm(endpoints.tokenUrl, body, reply); !posted.ok())
        return posted;
    const nlohmann::json json = nlohmann::json::parse(reply.body, nullptr, false);
    const std::string host(UrlHost(endpoints.tokenUrl));
    if (json.is_discarded() || !json.is_object())
        return Invalid(host + " answered the token request with HTTP " + std::to_string(reply.httpCode) +
                       " and no JSON");
    const std::string error = JsonString(json, "error");
    if (!error.empty() || reply.httpCode != 200) {
        const std::string said = error + (JsonString(json, "error_description").empty()
                                              ? std::string()
                                              : ": " + JsonString(json, "error_description"));
        if (error == "invalid_client" || error == "unauthorized_client")
            return Invalid(host + " does not take this program's client id (OAuthClientId) or client secret (" +
                           said + ")");
        if (error == "invalid_grant") {
            if (signInAgain)
                *signInAgain = true;
            return Invalid("the sign-in has expired or was revoked (" + said + "): sign in again");
        }
        return Invalid(host + " refused the token request (" + (said.empty() ? "HTTP " + std::to_string(reply.httpCode) : said) + ")");
    }
    access.token = JsonString(json, "access_token");
    if (access.token.empty())
        return Invalid(host + " answered without an access token");
    const auto expiresIn = json.find("expires_in");
    const long long seconds = expiresIn != json.end() && expiresIn->is_number() ? expiresIn->get<long long>() : 3600;
    access.obtained = std::time(nullptr);
    access.expires = access.obtained + std::time_t(seconds);
    if (std::string refresh = JsonString(json, "refresh_token"); !refresh.empty())
        grant.refreshToken = std::move(refresh);
    return Status();
}

}  // namespace

Status OAuthEndpointsOf(const ImapAccount& account, OAuthEndpoints& endpoints)
{
    const std::string provider = account.oauthProvider.empty() ? "custom" : Lowered(account.oauthProvider);
    endpoints = {};
    if (const Preset* preset = FindPreset(provider))
        endpoints = preset->endpoints;
    else if (provider != "custom")
        return Invalid("OAuthProvider must be google, microsoft or custom, not " + provider);
    if (!account.oauthAuthorizeUrl.empty())
        endpoints.authorizeUrl = account.oauthAuthorizeUrl;
    if (!account.oauthTokenUrl.empty())
        endpoints.tokenUrl = account.oauthTokenUrl;
    if (!account.oauthScope.empty())
        endpoints.scope = account.oauthScope;
    if (endpoints.authorizeUrl.empty() || endpoints.tokenUrl.empty())
        return Invalid("a custom OAuth2 provider needs OAuthAuthorizeUrl and OAuthTokenUrl");
    if (account.oauthClientId.empty())
        return Invalid("signing in with OAuth2 needs the client id the provider gave you for this program "
                       "(OAuthClientId)");
    if (Status checked = CheckEndpoint("authorization address", endpoints.authorizeUrl); !checked.ok())
        return checked;
    return CheckEndpoint("token address", endpoints.tokenUrl);
}

std::string GrantText(const OAuthGrant& grant)
{
    nlohmann::json json = {{"refresh_token", grant.refreshToken}};
    if (!grant.clientSecret.empty())
        json["client_secret"] = grant.clientSecret;
    return json.dump();
}

bool ParseGrant(std::string_view text, OAuthGrant& grant)
{
    const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || JsonString(json, "refresh_token").empty())
        return false;
    grant.refreshToken = JsonString(json, "refresh_token");
    grant.clientSecret = JsonString(json, "client_secret");
    return true;
}

OAuthSignIn NewOAuthSignIn(int port)
{
    OAuthSignIn signIn;
    signIn.verifier = RandomText(32);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(signIn.verifier.data(), signIn.verifier.size(), digest, &length, EVP_sha256(), nullptr);
    signIn.challenge = Base64Url(digest, length);
    signIn.state = RandomText(16);
    signIn.redirectUri = "http://127.0.0.1:" + std::to_string(port) + "/";
    return signIn;
}

std::string AuthorizationUrl(const OAuthEndpoints& endpoints, const ImapAccount& account, const OAuthSignIn& signIn)
{
    const bool google = Lowered(account.oauthProvider) == "google";
    return endpoints.authorizeUrl + (endpoints.authorizeUrl.find('?') == std::string::npos ? "?" : "&") +
        Form({{"response_type", "code"},
              {"client_id", account.oauthClientId},
              {"redirect_uri", signIn.redirectUri},
              {"scope", endpoints.scope},
              {"state", signIn.state},
              {"code_challenge", signIn.challenge},
              {"code_challenge_method", "S256"},
              {"login_hint", account.user},
              // Google gives a refresh token only when asked for one.
              {"access_type", google ? "offline" : ""}});
}

Status RedeemOAuthCode(const OAuthEndpoints& endpoints, const ImapAccount& account, const OAuthSignIn& signIn,
                       const std::string& code, OAuthGrant& grant, OAuthAccess& access)
{
    grant.refreshToken.clear();
    const std::string body = Form({{"grant_type", "authorization_code"},
                                   {"code", code},
                                   {"redirect_uri", signIn.redirectUri},
                                   {"client_id", account.oauthClientId},
                                   {"client_secret", grant.clientSecret},
                                   {"code_verifier", signIn.verifier}});
    if (Status got = TokenRequest(endpoints, body, grant, access, nullptr); !got.ok())
        return got;
    if (grant.refreshToken.empty())
        return Invalid(std::string(UrlHost(endpoints.tokenUrl)) +
                       " gave no refresh token, so the sign-in could not be kept (is offline access in OAuthScope?)");
    return Status();
}

Status RefreshOAuthAccess(const OAuthEndpoints& endpoints, const ImapAccount& account, OAuthGrant& grant,
                          OAuthAccess& access, bool* signInAgain)
{
    const std::string body = Form({{"grant_type", "refresh_token"},
                                   {"refresh_token", grant.refreshToken},
                                   {"client_id", account.oauthClientId},
                                   {"client_secret", grant.clientSecret}});
    return TokenRequest(endpoints, body, grant, access, signInAgain);
}

OAuthSession::OAuthSession(ImapAccount account, OAuthEndpoints endpoints, OAuthGrant grant, OAuthAccess access)
    : account_(std::move(account)), endpoints_(std::move(endpoints)), givenRefresh_(grant.refreshToken),
      grant_(std::move(grant)), access_(std::move(access))
{
}

Status OAuthSession::Token(std::string& token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::time_t margin = std::min<std::time_t>(60, (access_.expires - access_.obtained) / 4);
    if (access_.token.empty() || std::time(nullptr) >= access_.expires - margin) {
        OAuthAccess fresh;
        if (Status refreshed = RefreshOAuthAccess(endpoints_, account_, grant_, fresh, &signInAgain_); !refreshed.ok())
            return refreshed;
        access_ = std::move(fresh);
    }
    token = access_.token;
    return Status();
}

OAuthGrant OAuthSession::Grant(bool* changed) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (changed)
        *changed = grant_.refreshToken != givenRefresh_;
    return grant_;
}

bool OAuthSession::SignInAgain() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return signInAgain_;
}

namespace {

void SendPage(int fd, std::string_view status, std::string_view message)
{
    const std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kestrune</title></head>"
                             "<body><p>" + std::string(message) + "</p></body></html>";
    const std::string reply = "HTTP/1.1 " + std::string(status) +
        "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += std::size_t(n);
    }
}

// A request's head (up to its empty line), read within a few seconds and a few kilobytes: a
// browser sends it at once, and nothing else is waited for.
std::string ReadRequestHead(int fd)
{
    constexpr std::size_t kMaxHead = 16384;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string head;
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd wait{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&wait, 1, int(left)) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, std::size_t(n));
    }
    return head;
}

}  // namespace

LoopbackRedirect::LoopbackRedirect()
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 8) != 0 || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        status_ = Status::FromErrno(errno, std::string("cannot listen on 127.0.0.1 for the sign-in: ") + std::strerror(errno));
        return;
    }
    port_ = ntohs(address.sin_port);
    fd_ = fd.release();
}

LoopbackRedirect::~LoopbackRedirect()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Status LoopbackRedirect::WaitForCode(const std::string& state, int seconds, const std::atomic<bool>* cancel,
                                     std::string& code)
{
    if (!status_.ok())
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cancel && *cancel)
            return Status::Cancel();
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, 200) <= 0)
            continue;  // a look at cancel and the time every fifth of a second
        UniqueFd client(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid())
            continue;
        const std::string head = ReadRequestHead(client.get());
        // "GET /?code=...&state=... HTTP/1.1"
        const std::size_t lineEnd = head.find("\r\n");
        const std::string_view line = std::string_view(head).substr(0, lineEnd);
        const std::size_t space = line.find(' '), last = line.rfind(' ');
        if (line.substr(0, 4) != "GET " || space == last) {
            SendPage(client.get(), "400 Bad Request", "This address only takes the answer of a sign-in.");
            continue;
        }
        const std::string_view target = line.substr(space + 1, last - space - 1);
        const std::size_t question = target.find('?');
        const std::string_view path = target.substr(0, question);
        const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
        if (path != "/" || QueryValue(query, "state") != state) {
            SendPage(client.get(), "404 Not Found", "This is not the answer Kestrune is waiting for.");
            continue;
        }
        if (const std::string error = QueryValue(query, "error"); !error.empty()) {
            SendPage(client.get(), "200 OK", "The sign-in was refused. You can close this page.");
            const std::string description = QueryValue(query, "error_description");
            return Invalid("the sign-in was refused: " + error + (description.empty() ? "" : " (" + description + ")"));
        }
        code = QueryValue(query, "code");
        if (code.empty()) {
            SendPage(client.get(), "400 Bad Request", "The answer holds no code.");
            continue;
        }
        SendPage(client.get(), "200 OK", "Kestrune is signed in. You can close this page.");
        return Status();
    }
    return Invalid("no answer came from the browser within " + std::to_string(seconds) + " seconds");
}

std::string OAuthGrantFile(std::string_view appPath, const ImapAccount& account)
{
    return std::string(appPath) + "Mail/" + account.name + ".signin";
}

Status SaveGrantFile(const std::string& path, const OAuthGrant& grant)
{
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && ::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
        return Status::FromErrno(errno);
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return Status::FromErrno(errno);
    const std::string text = GrantText(grant) + "\n";
    const bool written = ::write(fd.get(), text.data(), text.size()) == ssize_t(text.size()) &&
        ::fsync(fd.get()) == 0 && fd.close() == 0;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno ? errno : EIO;
        ::unlink(temporary.c_str());
        return Status::FromErrno(error);
    }
    return Status();
}

Status LoadGrantFile(const std::string& path, OAuthGrant& grant)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
        return Status::FromErrno(errno);
    if (!S_ISREG(info.st_mode) || (info.st_mode & 077) != 0 || info.st_uid != ::geteuid())
        return Invalid(path + " is refused: it must be a file of yours that only you can read (chmod 600)");
    std::string text(std::size_t(std::min<off_t>(info.st_size, 65536)), '\0');
    const ssize_t n = ::read(fd.get(), text.data(), text.size());
    if (n < 0)
        return Status::FromErrno(errno);
    text.resize(std::size_t(n));
    if (!ParseGrant(text, grant))
        return Invalid(path + " holds no sign-in");
    return Status();
}

}  // namespace kestrune
