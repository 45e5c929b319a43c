// SPDX-License-Identifier: GPL-3.0-or-later
#include "imap/imapfetch.h"
#include "core/text.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/fileio.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/uniquefd.h"
#include "imap/mailboxname.h"

namespace kestrune {
namespace {

using Clock = std::chrono::steady_clock;

// A message larger than this is never fetched.
constexpr std::size_t kMaxLiteral = std::size_t(256) << 20;
// A line of a reply, outside its literals, and all the lines of one response together: a server
// going on past this is broken or hostile, and the session ends.
constexpr std::size_t kMaxLine = 64 * 1024;
// A SEARCH result is one line of every UID found: room for some two million of them.
constexpr std::size_t kMaxSearchLine = std::size_t(16) << 20;
// A literal kept in memory (a folder name, a Subject header), and everything one command's
// responses keep: messages themselves go to their files as they arrive.
constexpr std::size_t kMaxHeldLiteral = std::size_t(1) << 20;
constexpr std::size_t kMaxHeld = std::size_t(32) << 20;

Status Failed(std::string message)
{
    return Status::Failure(StatusKind::Invalid, std::move(message));
}

// The password or token a connection logs in with.
Status SecretOf(const ImapFetchOptions& options, std::string& secret)
{
    if (!options.secret) {
        secret = options.password;
        return Status();
    }
    return options.secret(secret);
}

// An IMAP quoted string.
std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The number that follows `key` in text ("UID 17" -> 17), or nothing.
std::optional<unsigned long long> NumberAfter(std::string_view text, std::string_view key)
{
    const std::size_t at = FindNoCase(text, key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t i = at + key.size();
    unsigned long long n = 0;
    const std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        n = n * 10 + static_cast<unsigned>(text[i++] - '0');
    if (i == start)
        return std::nullopt;
    return n;
}

// "sha256//" and the base64 of the SHA-256 of the certificate's public key, as curl's pinning
// takes it.
std::string PublicKeyPin(std::string_view pemCertificate)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pemCertificate.data(), int(pemCertificate.size())),
                                                  BIO_free);
    if (!bio)
        return {};
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    if (!cert)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
    if (length <= 0)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool hashed = EVP_Digest(der, std::size_t(length), digest, &digestLength, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!hashed)
        return {};
    unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int encoded = EVP_EncodeBlock(base64, digest, int(digestLength));
    return "sha256//" + std::string(reinterpret_cast<char*>(base64), std::size_t(encoded));
}

// OpenSSL keeps error queues and random generators per thread and frees them from a thread-exit
// handler. The window fetches on pool threads that Qt reports finished before that handler has
// run, so at the program's end the state of a thread still unwinding could outlive OpenSSL's own
// clean-up. Each call that talks to a server frees its thread's state itself before it returns,
// as OpenSSL documents for threads it does not see end.
class OpenSslThreadState {
public:
    OpenSslThreadState() = default;
    OpenSslThreadState(const OpenSslThreadState&) = delete;
    OpenSslThreadState& operator=(const OpenSslThreadState&) = delete;
    ~OpenSslThreadState() { OPENSSL_thread_stop(); }
};

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

std::string ServerUrl(const ImapAccount& account)
{
    std::string host = account.server;
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    return std::string(account.security == ImapSecurity::Tls ? "imaps://" : "imap://") + host + ":" +
        std::to_string(account.Port()) + "/";
}

void SetConnection(CURL* curl, const ImapAccount& account, int timeoutSeconds, int deadlineSeconds)
{
    curl_easy_setopt(curl, CURLOPT_URL, ServerUrl(account).c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "imap,imaps");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(timeoutSeconds));
    // A greeting or login dripped a byte at a time must end too.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(deadlineSeconds));
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     account.security == ImapSecurity::Plain ? long(CURLUSESSL_NONE) : long(CURLUSESSL_ALL));
}

// The key of the server's certificate, read on a connection of its own that verifies nothing and
// sends no user name or password.
std::string ServerKey(const ImapAccount& account, int timeoutSeconds, int deadlineSeconds)
{
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return {};
    SetConnection(curl.get(), account, timeoutSeconds, deadlineSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_CERTINFO, 1L);
    if (curl_easy_perform(curl.get()) != CURLE_OK)
        return {};
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1)
        return {};
    for (curl_slist* field = info->certinfo[0]; field; field = field->next) {
        const std::string_view text = field->data;
        if (text.substr(0, 5) == "Cert:")
            return PublicKeyPin(text.substr(5));
    }
    return {};
}

// One untagged response: its text with each literal's "{n}" left in place, and the literals
// kept in memory.
struct Untagged {
    std::string text;
    std::vector<std::string> literals;
};

// Takes the literals it wants of a command's responses as they arrive, instead of their being
// held in memory, and then hears each untagged response whole.
class LiteralSink {
public:
    virtual ~LiteralSink() = default;
    // A literal of `size` bytes begins, announced by the response's text so far; false leaves it
    // to be kept in the response.
    virtual bool Begin(std::string_view text, std::size_t size) = 0;
    virtual Status Write(std::string_view bytes) = 0;
    virtual Status End() = 0;
    virtual Status Response(const Untagged& response) = 0;
};

// A logged-in IMAP connection. curl connects, makes TLS, checks the certificate and logs in;
// the commands after that are sent and read here, so that messages are read with BODY.PEEK and
// their literals taken by their length.
class ImapSession {
public:
    ImapSession(const ImapAccount& account, int timeoutSeconds, int deadlineSeconds, const std::atomic<bool>* cancel)
        : account_(account), timeout_(timeoutSeconds), deadline_(std::max(1, deadlineSeconds)), cancel_(cancel)
    {
    }

    Status Connect(const std::string& password, std::string* serverKey)
    {
        curl_.reset(curl_easy_init());
        if (!curl_)
            return Failed("cannot start a connection");
        errorText_[0] = '\0';
        SetConnection(curl_.get(), account_, timeout_, deadline_);
        curl_easy_setopt(curl_.get(), CURLOPT_ERRORBUFFER, errorText_);
        curl_easy_setopt(curl_.get(), CURLOPT_USERNAME, account_.user.c_str());
        // An access token logs in with SASL OAUTHBEARER, or XOAUTH2 where the server offers only
        // that: curl takes the first of them the server offers.
        if (account_.auth == ImapAuth::OAuth2)
            curl_easy_setopt(curl_.get(), CURLOPT_XOAUTH2_BEARER, password.c_str());
        else
            curl_easy_setopt(curl_.get(), CURLOPT_PASSWORD, password.c_str());
        if (cancel_) {
            // Connecting and logging in can be cancelled too.
            curl_easy_setopt(curl_.get(), CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl_.get(), CURLOPT_XFERINFODATA,
                             static_cast<void*>(const_cast<std::atomic<bool>*>(cancel_)));
            curl_easy_setopt(curl_.get(), CURLOPT_XFERINFOFUNCTION,
                             +[](void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                                 return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
                             });
        }
        if (!account_.trustedKey.empty()) {
            // A certificate the user trusted by its key: the key is all that is checked, during
            // the handshake, before the password is sent.
            curl_easy_setopt(curl_.get(), CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(curl_.get(), CURLOPT_SSL_VERIFYHOST, 0L);
            curl_easy_setopt(curl_.get(), CURLOPT_PINNEDPUBLICKEY, account_.trustedKey.c_str());
        }
        const CURLcode code = curl_easy_perform(curl_.get());
        // The password is not kept in the handle once the login is done.
        curl_easy_setopt(curl_.get(), CURLOPT_PASSWORD, "");
        curl_easy_setopt(curl_.get(), CURLOPT_XOAUTH2_BEARER, "");
        if (code != CURLE_OK) {
            const std::string where = account_.server + ":" + std::to_string(account_.Port());
            const std::string detail = errorText_[0] ? std::string(errorText_) : curl_easy_strerror(code);
            switch (code) {
            case CURLE_ABORTED_BY_CALLBACK:
                return Status::Cancel();
            case CURLE_OPERATION_TIMEDOUT:
                return Failed(where + " did not let us log in within " + std::to_string(deadline_) + " seconds");
            case CURLE_LOGIN_DENIED:
                if (account_.auth == ImapAuth::OAuth2)
                    return Status::Failure(StatusKind::LoginRefused,
                                           where + " refused the access token of " + account_.user +
                                               " (signed in as someone else, or the token was revoked)");
                return Status::Failure(StatusKind::LoginRefused, where + " refused the user name or password");
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
                if (serverKey)
                    *serverKey = ServerKey(account_, timeout_, deadline_);
                return Failed("the certificate of " + where + " is refused: " + detail);
            case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
                if (serverKey)
                    *serverKey = ServerKey(account_, timeout_, deadline_);
                return Failed("the certificate of " + where + " is refused: its key is not the one trusted for this "
                              "account");
            case CURLE_USE_SSL_FAILED:
                return Failed(where + " does not offer STARTTLS");
            default:
                return Failed("cannot connect to " + where + ": " + detail);
            }
        }
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(curl_.get(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
            return Failed("the connection to " + account_.server + " was lost");
        socket_ = socket;
        return Status();
    }

    // Sends the command and reads its untagged responses up to its completion: kept in responses,
    // or with a sink handed to it. A NO or BAD completion, a lost connection, silence, a command
    // going on past its deadline, or a reply over the bounds (lines of lineLimit) fails.
    Status Command(std::string_view command, std::vector<Untagged>* responses = nullptr,
                   LiteralSink* sink = nullptr, std::size_t lineLimit = kMaxLine)
    {
        const std::string tag = "K" + std::to_string(++tagNumber_);
        std::string line = tag + " ";
        line.append(command).append("\r\n");
        StartCommand(deadline_);
        if (Status sent = Send(line); !sent.ok())
            return sent;
        for (;;) {
            Untagged response;
            if (Status read = ReadResponse(response, sink, lineLimit); !read.ok())
                return read;
            const std::string_view text = response.text;
            if (text.size() > tag.size() && text.substr(0, tag.size()) == tag && text[tag.size()] == ' ') {
                const std::string_view state = text.substr(tag.size() + 1);
                if (StartsWithNoCase(state, "OK"))
                    return Status();
                return Failed(account_.server + ": " + std::string(state));
            }
            if (StartsWithNoCase(text, "* BYE")) {
                byeText_ = text.substr(2);
                continue;  // the connection ends next; its completion never comes
            }
            if (text.substr(0, 2) != "* ")
                continue;
            if (sink) {
                if (Status taken = sink->Response(response); !taken.ok())
                    return taken;
            } else if (responses) {
                held_ += response.text.size();
                if (held_ > kMaxHeld)
                    return Broken("sent more than " + std::to_string(kMaxHeld >> 20) + " MB of replies to one command");
                responses->push_back(std::move(response));
            }
        }
    }

    // IDLE: waits up to `seconds` for the server to tell of a new message in the selected folder
    // (an EXISTS response), then ends the IDLE. newMail tells whether one came; a silent server
    // within the time is no failure.
    Status Idle(int seconds, bool& newMail)
    {
        newMail = false;
        const std::string tag = "K" + std::to_string(++tagNumber_);
        StartCommand(deadline_);
        if (Status sent = Send(tag + " IDLE\r\n"); !sent.ok())
            return sent;
        Untagged response;
        if (Status read = ReadResponse(response); !read.ok())
            return read;
        if (response.text.empty() || response.text.front() != '+')
            return Failed(account_.server + ": " + response.text);
        // The wait ends after `seconds` however the server keeps the connection busy meanwhile.
        const int usual = timeout_;
        timeout_ = seconds;
        StartCommand(seconds);
        while (!newMail) {
            response = Untagged();
            if (Status read = ReadResponse(response); !read.ok()) {
                timeout_ = usual;
                if ((timedOut_ || overDeadline_) && !Cancelled())
                    break;
                return read;
            }
            newMail = FindNoCase(response.text, " EXISTS") != std::string_view::npos;
        }
        timeout_ = usual;
        StartCommand(deadline_);
        if (Status sent = Send("DONE\r\n"); !sent.ok())
            return sent;
        for (;;) {
            response = Untagged();
            if (Status read = ReadResponse(response); !read.ok())
                return read;
            if (response.text.compare(0, tag.size() + 1, tag + " ") == 0)
                return Status();
        }
    }

    const std::string& capabilities() const { return capabilities_; }
    void setCapabilities(std::string text) { capabilities_ = std::move(text); }

private:
    bool Cancelled() const { return cancel_ && cancel_->load(); }

    // A command, or a stretch of one, begins and must be over within `seconds`.
    void StartCommand(int seconds)
    {
        commandEnd_ = Clock::now() + std::chrono::seconds(seconds);
        timedOut_ = overDeadline_ = false;
        held_ = 0;
    }

    bool PastDeadline()
    {
        if (Clock::now() < commandEnd_)
            return false;
        overDeadline_ = true;
        return true;
    }

    Status Lost() const
    {
        if (Cancelled())
            return Status::Cancel();
        if (overDeadline_)
            return Failed(account_.server + " did not complete a command within " + std::to_string(deadline_) +
                          " seconds; the session is ended");
        return Failed("the connection to " + account_.server + " was lost" +
                      (byeText_.empty() ? std::string() : " (" + byeText_ + ")"));
    }

    // A reply that breaks the protocol's bounds: the connection cannot be read on from there.
    Status Broken(const std::string& what) const
    {
        return Failed(account_.server + " " + what + ", which no IMAP server sends; the session is ended");
    }

    // Waits for the socket; false when the server stayed silent too long, the command's deadline
    // passed or the fetch was cancelled.
    bool Wait(short events)
    {
        const auto silentEnd = Clock::now() + std::chrono::seconds(timeout_);
        while (!Cancelled()) {
            pollfd fd{socket_, events, 0};
            const int ready = ::poll(&fd, 1, 200);
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
            if (PastDeadline())
                return false;
            if (Clock::now() >= silentEnd) {
                timedOut_ = true;
                return false;
            }
        }
        return false;
    }

    Status Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            if (PastDeadline())
                return Lost();
            std::size_t sent = 0;
            const CURLcode code = curl_easy_send(curl_.get(), bytes.data(), bytes.size(), &sent);
            if (code == CURLE_AGAIN) {
                if (!Wait(POLLOUT))
                    return Lost();
                continue;
            }
            if (code != CURLE_OK)
                return Lost();
            bytes.remove_prefix(sent);
        }
        return Status();
    }

    // Reads more bytes into the buffer.
    Status Fill()
    {
        char chunk[64 * 1024];
        for (;;) {
            // A server that never pauses never lets Wait see the deadline.
            if (PastDeadline())
                return Lost();
            std::size_t got = 0;
            const CURLcode code = curl_easy_recv(curl_.get(), chunk, sizeof chunk, &got);
            if (code == CURLE_AGAIN) {
                if (!Wait(POLLIN))
                    return Lost();
                continue;
            }
            if (code != CURLE_OK || got == 0)
                return Lost();
            buffer_.append(chunk, got);
            return Status();
        }
    }

    // Reads one line of the buffer (without CR LF) starting at start_: at most limit bytes.
    Status ReadLine(std::string& line, std::size_t limit)
    {
        std::size_t searchFrom = start_;
        for (;;) {
            const std::size_t end = buffer_.find("\r\n", searchFrom);
            if (end != std::string::npos && end - start_ <= limit) {
                line.assign(buffer_, start_, end - start_);
                start_ = end + 2;
                Compact();
                return Status();
            }
            if (end != std::string::npos || buffer_.size() - start_ > limit + 1)
                return Broken("sent a reply line longer than " + std::to_string(limit >> 10) + " KB");
            searchFrom = std::max(start_, buffer_.size() > 0 ? buffer_.size() - 1 : 0);
            if (Status filled = Fill(); !filled.ok())
                return filled;
        }
    }

    // A response: a line, and for each literal it announces ("{n}" at its end), n bytes and the
    // line that goes on after them. Its lines together stay within lineLimit; a literal the sink
    // takes goes to it as it arrives, any other is kept in the response.
    Status ReadResponse(Untagged& response, LiteralSink* sink = nullptr, std::size_t lineLimit = kMaxLine)
    {
        std::string line;
        for (;;) {
            if (response.text.size() >= lineLimit)
                return Broken("sent a reply longer than " + std::to_string(lineLimit >> 10) + " KB");
            if (Status read = ReadLine(line, lineLimit - response.text.size()); !read.ok())
                return read;
            response.text += line;
            const std::optional<std::size_t> length = LiteralLength(line);
            if (!length)
                return Status();
            if (*length == kNoSaneLength)
                return Broken("announced a literal of no sane length");
            if (sink && sink->Begin(response.text, *length)) {
                for (std::size_t left = *length; left > 0;) {
                    if (start_ == buffer_.size()) {
                        if (Status filled = Fill(); !filled.ok())
                            return filled;
                    }
                    const std::size_t n = std::min(left, buffer_.size() - start_);
                    if (Status written = sink->Write(std::string_view(buffer_).substr(start_, n)); !written.ok())
                        return written;
                    start_ += n;
                    left -= n;
                    Compact();
                }
                if (Status ended = sink->End(); !ended.ok())
                    return ended;
                continue;
            }
            // Counted whether or not the response is kept: many literals in one response add up.
            held_ += *length;
            if (*length > kMaxHeldLiteral)
                return Broken("sent a literal of " + std::to_string(*length) + " bytes where no message was asked for");
            if (held_ > kMaxHeld)
                return Broken("sent more than " + std::to_string(kMaxHeld >> 20) + " MB of replies to one command");
            while (buffer_.size() - start_ < *length) {
                if (Status filled = Fill(); !filled.ok())
                    return filled;
            }
            response.literals.emplace_back(buffer_, start_, *length);
            start_ += *length;
            Compact();
        }
    }

    // The length announced by "{n}" at the end of a line; kNoSaneLength for a number beyond any
    // file.
    static constexpr std::size_t kNoSaneLength = std::size_t(-1);
    static std::optional<std::size_t> LiteralLength(std::string_view line)
    {
        if (line.empty() || line.back() != '}')
            return std::nullopt;
        const std::size_t open = line.rfind('{');
        if (open == std::string_view::npos || open + 2 > line.size() - 1)
            return std::nullopt;
        const std::string_view digits = line.substr(open + 1, line.size() - open - 2);
        std::size_t n = 0;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            n = n * 10 + std::size_t(c - '0');
        }
        return digits.size() > 15 ? kNoSaneLength : n;
    }

    void Compact()
    {
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        } else if (start_ > (1u << 20) && start_ > buffer_.size() / 2) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
    }

    const ImapAccount& account_;
    int timeout_;
    int deadline_;
    const std::atomic<bool>* cancel_;
    CurlHandle curl_;
    char errorText_[CURL_ERROR_SIZE];
    curl_socket_t socket_ = CURL_SOCKET_BAD;
    std::string buffer_;
    std::size_t start_ = 0;
    unsigned tagNumber_ = 0;
    std::string byeText_;
    std::string capabilities_;
    bool timedOut_ = false;  // the last wait ended because the server was silent too long
    Clock::time_point commandEnd_;
    bool overDeadline_ = false;  // the command went on past its deadline
    std::size_t held_ = 0;       // bytes of the command's responses kept in memory
};

// What was fetched from an account's folder, kept in the cache.
struct FetchState {
    unsigned long long uidValidity = 0;
    unsigned long long lastUid = 0;
};

std::string StatePath(const std::string& cacheFolder)
{
    return cacheFolder + "/kestrune-fetch.ini";
}

FetchState ReadState(const std::string& cacheFolder)
{
    FetchState state;
    const auto text = ReadWholeProfile(StatePath(cacheFolder));
    if (!text)
        return state;
    state.uidValidity = static_cast<unsigned long long>(LeadingNumber(ProfileLookup(*text, "Fetch", "UIDVALIDITY").value_or("0")));
    state.lastUid = static_cast<unsigned long long>(LeadingNumber(ProfileLookup(*text, "Fetch", "LastUID").value_or("0")));
    return state;
}

Status WriteState(const std::string& cacheFolder, const FetchState& state)
{
    std::string text = "[Fetch]\r\nUIDVALIDITY=" + std::to_string(state.uidValidity) + "\r\nLastUID=" +
        std::to_string(state.lastUid) + "\r\n";
    return WriteWholeProfile(StatePath(cacheFolder), text);
}

Status MakeFolders(const std::string& path)
{
    // Each folder of the path, from the first that is missing.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return Status::FromErrno(errno);
        if (slash == std::string::npos)
            return Status();
    }
}

Status MakeMaildir(const std::string& folder)
{
    for (const char* sub : {"/tmp", "/new", "/cur"}) {
        if (Status made = MakeFolders(folder + sub); !made.ok())
            return made;
    }
    return Status();
}

// The name of a fetched message's file in the cache.
std::string MessageFileName(unsigned long long uidValidity, unsigned long long uid)
{
    char name[96];
    std::snprintf(name, sizeof name, "%lld.U%010lluV%llu.imap", static_cast<long long>(std::time(nullptr)), uid,
                  uidValidity);
    return name;
}

// A message left on the server for its size.
struct TooLarge {
    unsigned long long uid = 0;
    unsigned long long size = 0;
    std::string subject;
};

// Writes each message of a UID FETCH into a file of the cache as its literal arrives, so that
// memory holds no message whole: into tmp, then, once its response has said its UID, moved into
// new. A message not asked for, or one the server sends again, is dropped; one larger than the
// limit is read past and kept nowhere.
class MessageFiles final : public LiteralSink {
public:
    MessageFiles(const std::string& cacheFolder, unsigned long long uidValidity,
                 const std::vector<unsigned long long>& asked, std::size_t limit)
        : cacheFolder_(cacheFolder), uidValidity_(uidValidity), asked_(asked), taken_(asked.size(), false),
          limit_(limit)
    {
    }
    ~MessageFiles() override { Drop(); }
    MessageFiles(const MessageFiles&) = delete;
    MessageFiles& operator=(const MessageFiles&) = delete;

    bool Begin(std::string_view text, std::size_t size) override
    {
        // Only the message itself, "BODY[] {n}"; any other literal stays small and in memory.
        std::string_view before = text.substr(0, text.rfind('{'));
        while (!before.empty() && before.back() == ' ')
            before.remove_suffix(1);
        if (!EndsWithNoCase(before, "BODY[]"))
            return false;
        Drop();
        size_ = size;
        if (size > limit_) {
            oversized_ = true;
            return true;
        }
        char name[96];
        std::snprintf(name, sizeof name, "%lld.P%dQ%u.part", static_cast<long long>(std::time(nullptr)),
                      int(::getpid()), ++parts_);
        tmpPath_ = cacheFolder_ + "/tmp/" + name;
        fd_ = UniqueFd(::open(tmpPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd_.get() < 0)
            error_ = Error(errno);
        return true;
    }

    Status Write(std::string_view bytes) override
    {
        if (error_.ok() && fd_.get() >= 0 && !WriteAll(fd_.get(), bytes))
            error_ = Error(errno);
        return error_;
    }

    Status End() override
    {
        if (error_.ok() && fd_.get() >= 0 && ::close(fd_.release()) != 0)
            error_ = Error(errno);
        return error_;
    }

    Status Response(const Untagged& response) override
    {
        if (tmpPath_.empty() && !oversized_)
            return Status();  // no message in it: flags, say
        const auto uid = NumberAfter(response.text, "UID ");
        const auto at = uid ? std::lower_bound(asked_.begin(), asked_.end(), *uid) : asked_.end();
        const bool wanted = at != asked_.end() && *at == *uid && !taken_[std::size_t(at - asked_.begin())];
        if (wanted) {
            taken_[std::size_t(at - asked_.begin())] = true;
            if (oversized_) {
                tooLarge_.push_back({*uid, size_, {}});
            } else {
                std::string path = cacheFolder_ + "/new/" + MessageFileName(uidValidity_, *uid);
                if (::rename(tmpPath_.c_str(), path.c_str()) != 0)
                    return Error(errno);
                tmpPath_.clear();
                stored_.emplace_back(*uid, std::move(path));
            }
        }
        Drop();
        return Status();
    }

    // The messages written, in UID order.
    std::vector<std::pair<unsigned long long, std::string>> Stored()
    {
        std::sort(stored_.begin(), stored_.end());
        return std::move(stored_);
    }
    // Messages that turned out larger than the limit although the server said otherwise first.
    const std::vector<TooLarge>& tooLarge() const { return tooLarge_; }

    // The command failed: what it wrote goes, since it is fetched again next time.
    void RemoveStored()
    {
        for (const auto& [uid, path] : stored_)
            ::unlink(path.c_str());
        stored_.clear();
    }

private:
    Status Error(int code) const { return Failed(cacheFolder_ + ": " + Status::FromErrno(code).Text()); }

    // Forgets the message being read, and its file unless it was moved into new.
    void Drop()
    {
        fd_ = UniqueFd();
        if (!tmpPath_.empty())
            ::unlink(tmpPath_.c_str());
        tmpPath_.clear();
        oversized_ = false;
    }

    const std::string& cacheFolder_;
    unsigned long long uidValidity_;
    const std::vector<unsigned long long>& asked_;
    std::vector<bool> taken_;
    std::size_t limit_;
    UniqueFd fd_;
    std::string tmpPath_;
    std::size_t size_ = 0;
    bool oversized_ = false;
    unsigned parts_ = 0;
    Status error_;
    std::vector<std::pair<unsigned long long, std::string>> stored_;
    std::vector<TooLarge> tooLarge_;
};

// The Subject header's text, its folded lines joined, from a header block.
std::string SubjectOf(std::string_view header)
{
    std::string subject;
    const std::size_t at = FindNoCase(header, "Subject:");
    if (at == std::string_view::npos)
        return subject;
    for (std::size_t i = at + 8; i < header.size(); ++i) {
        const char c = header[i];
        if (c == '\r' || c == '\n') {
            if (i + 1 < header.size() && header[i] == '\r' && header[i + 1] == '\n')
                ++i;
            if (i + 1 >= header.size() || (header[i + 1] != ' ' && header[i + 1] != '\t'))
                break;
            continue;
        }
        subject += c == '\t' ? ' ' : c;
    }
    const std::size_t first = subject.find_first_not_of(' ');
    subject.erase(0, std::min(first, subject.size()));
    constexpr std::size_t kShown = 100;
    if (subject.size() > kShown)
        subject = subject.substr(0, kShown) + "...";
    return subject;
}

std::string MegabytesText(unsigned long long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(1 << 20));
    return text;
}

std::string UidSet(const std::vector<unsigned long long>& uids)
{
    std::string set;
    for (unsigned long long uid : uids) {
        if (!set.empty())
            set += ',';
        set += std::to_string(uid);
    }
    return set;
}

std::string SearchCommand(const ImapAccount& account, unsigned long long after)
{
    const bool ascii = std::all_of(account.searchFrom.begin(), account.searchFrom.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
        std::all_of(account.searchSubject.begin(), account.searchSubject.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string command = ascii ? "UID SEARCH" : "UID SEARCH CHARSET UTF-8";
    command += " UID " + std::to_string(after + 1) + ":*";
    if (!account.searchFrom.empty())
        command += " FROM " + Quoted(account.searchFrom);
    if (!account.searchSubject.empty())
        command += " SUBJECT " + Quoted(account.searchSubject);
    return command;
}

// The UIDs of the "* SEARCH" responses above `after`, in order. ("n:*" always holds the last
// message, even one below n.)
std::vector<unsigned long long> SearchResult(const std::vector<Untagged>& responses, unsigned long long after)
{
    std::vector<unsigned long long> uids;
    for (const Untagged& response : responses) {
        std::string_view text = response.text;
        if (!StartsWithNoCase(text, "* SEARCH"))
            continue;
        text.remove_prefix(8);
        unsigned long long n = 0;
        bool inNumber = false;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
                n = n * 10 + static_cast<unsigned>(text[i] - '0');
                inNumber = true;
            } else {
                if (inNumber && n > after)
                    uids.push_back(n);
                n = 0;
                inNumber = false;
                if (i < text.size() && text[i] == '(')
                    break;  // a search result option such as (MODSEQ n)
            }
        }
    }
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

// The folder's name as IMAP takes it. Quoted is enough for a name without a line break, which
// the account check makes sure of.
// A folder name as a command argument: typed in UTF-8, sent in modified UTF-7.
std::string MailboxName(std::string_view folder)
{
    return Quoted(EncodeMailboxName(folder));
}

}  // namespace

std::string ImapCacheFolder(std::string_view appPath, const ImapAccount& account)
{
    std::string folder = account.folder;
    for (char& c : folder) {
        if (c == '/')
            c = '_';
    }
    if (!folder.empty() && folder.front() == '.')
        folder.front() = '_';
    return std::string(appPath) + "Mail/" + account.name + "/" + folder;
}

namespace {

ImapFetchResult FetchNewMessages(const ImapAccount& account, const ImapFetchOptions& options,
                                 const ImapMessageHandler& handle)
{
    ImapFetchResult result;
    if (Status checked = CheckImapAccount(account); !checked.ok()) {
        result.status = checked;
        return result;
    }
    if (Status made = MakeMaildir(options.cacheFolder); !made.ok()) {
        result.status = Failed(options.cacheFolder + ": " + made.Text());
        return result;
    }
    std::string secret;
    if (Status known = SecretOf(options, secret); !known.ok()) {
        result.status = known;
        return result;
    }
    ImapSession session(account, options.timeoutSeconds, options.deadlineSeconds, options.cancel);
    const Status connected = session.Connect(secret, &result.serverKey);
    secret.assign(secret.size(), '\0');
    if (!connected.ok()) {
        result.status = connected;
        return result;
    }
    std::vector<Untagged> responses;
    if (Status capable = session.Command("CAPABILITY", &responses); !capable.ok()) {
        result.status = capable;
        return result;
    }
    for (const Untagged& response : responses) {
        if (StartsWithNoCase(response.text, "* CAPABILITY"))
            session.setCapabilities(response.text);
    }
    const bool changes = handle && (account.markSeen || !account.moveTo.empty());
    responses.clear();
    // Opened read-only (EXAMINE) unless messages are to be marked or moved.
    if (Status opened = session.Command((changes ? "SELECT " : "EXAMINE ") + MailboxName(account.folder), &responses);
        !opened.ok()) {
        result.status = opened;
        return result;
    }
    unsigned long long uidValidity = 0;
    for (const Untagged& response : responses) {
        if (const auto n = NumberAfter(response.text, "[UIDVALIDITY "))
            uidValidity = *n;
        if (const auto n = NumberAfter(response.text, "[UIDNEXT "))
            result.uidNext = *n;
    }
    FetchState state = ReadState(options.cacheFolder);
    if (state.uidValidity != uidValidity) {
        // The server numbers the folder's messages anew: everything is fetched again, and the
        // export file's index keeps what was exported before out of it.
        state.uidValidity = uidValidity;
        state.lastUid = 0;
    }
    responses.clear();
    if (Status searched = session.Command(SearchCommand(account, state.lastUid), &responses, nullptr, kMaxSearchLine);
        !searched.ok()) {
        result.status = searched;
        return result;
    }
    const std::vector<unsigned long long> uids = SearchResult(responses, state.lastUid);
    const bool canMove = FindNoCase(session.capabilities(), " MOVE") != std::string_view::npos;

    const std::size_t perFetch = std::max<std::size_t>(1, options.messagesPerFetch);
    bool again = false;  // a message handed over is to come again: the account advances no further
    const std::size_t limit =
        options.maxMessageBytes == 0 ? kMaxLiteral : std::min(options.maxMessageBytes, kMaxLiteral);
    std::vector<std::string> notFetched;  // the messages too large, said once the rest is done
    for (std::size_t first = 0; first < uids.size(); first += perFetch) {
        if (options.cancel && *options.cancel) {
            result.status = Status::Cancel();
            break;
        }
        const std::vector<unsigned long long> part(uids.begin() + std::ptrdiff_t(first),
                                                   uids.begin() + std::ptrdiff_t(std::min(uids.size(), first + perFetch)));
        // Sizes first: a message over the limit is left out of the fetch instead of failing it,
        // and with it every message around it, on every run.
        responses.clear();
        if (Status sized = session.Command("UID FETCH " + UidSet(part) +
                                               " (UID RFC822.SIZE BODY.PEEK[HEADER.FIELDS (SUBJECT)])",
                                           &responses);
            !sized.ok()) {
            result.status = sized;
            return result;
        }
        std::vector<TooLarge> tooLarge;
        for (const Untagged& response : responses) {
            if (FindNoCase(response.text, " FETCH (") == std::string_view::npos)
                continue;
            const auto uid = NumberAfter(response.text, "UID ");
            const auto size = NumberAfter(response.text, "RFC822.SIZE ");
            if (uid && size && *size > limit && std::binary_search(part.begin(), part.end(), *uid))
                tooLarge.push_back(
                    {*uid, *size, response.literals.empty() ? std::string() : SubjectOf(response.literals.back())});
        }
        std::sort(tooLarge.begin(), tooLarge.end(), [](const TooLarge& a, const TooLarge& b) { return a.uid < b.uid; });
        tooLarge.erase(std::unique(tooLarge.begin(), tooLarge.end(),
                                   [](const TooLarge& a, const TooLarge& b) { return a.uid == b.uid; }),
                       tooLarge.end());
        std::vector<unsigned long long> wanted;
        for (unsigned long long uid : part) {
            if (!std::binary_search(tooLarge.begin(), tooLarge.end(), TooLarge{uid, 0, {}},
                                    [](const TooLarge& a, const TooLarge& b) { return a.uid < b.uid; }))
                wanted.push_back(uid);
        }
        // The messages in UID order, each written to its file as it arrives; one deleted
        // meanwhile is simply missing.
        MessageFiles written(options.cacheFolder, uidValidity, wanted, limit);
        if (!wanted.empty()) {
            if (Status fetched = session.Command("UID FETCH " + UidSet(wanted) + " (UID BODY.PEEK[])", nullptr, &written);
                !fetched.ok()) {
                written.RemoveStored();
                result.status = fetched;
                return result;
            }
        }
        tooLarge.insert(tooLarge.end(), written.tooLarge().begin(), written.tooLarge().end());
        for (const TooLarge& message : tooLarge) {
            ++result.tooLarge;
            notFetched.push_back("message UID " + std::to_string(message.uid) + " (" +
                                 (message.subject.empty() ? std::string() : "\"" + message.subject + "\", ") +
                                 MegabytesText(message.size) + ") is larger than the " + MegabytesText(limit) +
                                 " limit and was not fetched");
        }
        std::vector<std::string> files;
        std::vector<unsigned long long> fileUids;
        for (auto& [uid, path] : written.Stored()) {
            files.push_back(std::move(path));
            fileUids.push_back(uid);
            ++result.fetched;
        }
        unsigned long long done = part.back();
        std::vector<unsigned long long> handled;
        if (handle) {
            const std::vector<MessageTaken> taken = handle(files);
            const std::size_t answered = std::min(taken.size(), files.size());
            for (std::size_t i = 0; i < answered; ++i) {
                if (taken[i] == MessageTaken::Done)
                    handled.push_back(fileUids[i]);
                if (taken[i] == MessageTaken::Again && !again) {
                    // The account goes no further than the message before it, for the rest of
                    // this run: it and those after it come again next time (the index keeps
                    // those exported meanwhile from going in twice).
                    again = true;
                    state.lastUid = std::max(state.lastUid, fileUids[i] - 1);
                }
            }
            if (answered < files.size()) {
                // Only what was handed over counts as taken; the rest comes again next time.
                result.status = Status::Cancel();
                done = answered == 0 ? (first == 0 ? state.lastUid : uids[first - 1]) : fileUids[answered - 1];
            }
        }
        if (!again)
            state.lastUid = std::max(state.lastUid, done);
        if (Status saved = WriteState(options.cacheFolder, state); !saved.ok()) {
            result.status = Failed(StatePath(options.cacheFolder) + ": " + saved.Text());
            return result;
        }
        if (!handled.empty() && account.markSeen) {
            if (Status marked = session.Command("UID STORE " + UidSet(handled) + " +FLAGS.SILENT (\\Seen)");
                !marked.ok()) {
                result.status = marked;
                return result;
            }
        }
        if (!handled.empty() && !account.moveTo.empty()) {
            const std::string set = UidSet(handled);
            Status moved = canMove
                ? session.Command("UID MOVE " + set + " " + MailboxName(account.moveTo))
                : session.Command("UID COPY " + set + " " + MailboxName(account.moveTo));
            // Without MOVE the copies stay marked deleted until the folder is expunged; expunging
            // here could remove messages deleted by someone else.
            if (moved.ok() && !canMove)
                moved = session.Command("UID STORE " + set + " +FLAGS.SILENT (\\Deleted)");
            if (!moved.ok()) {
                result.status = moved;
                return result;
            }
        }
        if (result.status.cancelled())
            break;
    }
    session.Command("LOGOUT");
    if (!notFetched.empty() && !result.status.cancelled()) {
        std::string text;
        for (const std::string& message : notFetched)
            text += (text.empty() ? "" : "; ") + message;
        result.status = Failed(text);
    }
    return result;
}

}  // namespace

ImapFetchResult FetchAccount(const ImapAccount& account, const ImapFetchOptions& options,
                             const ImapMessageHandler& handle)
{
    const OpenSslThreadState threadState;  // freed last, after every connection
    return FetchNewMessages(account, options, handle);
}

ImapWaitResult WaitForNewMessages(const ImapAccount& account, const std::string& password, int seconds,
                                  const std::atomic<bool>* cancel, unsigned long long uidNextSeen)
{
    const OpenSslThreadState threadState;  // freed last, after every connection
    ImapWaitResult result;
    if (result.status = CheckImapAccount(account); !result.status.ok())
        return result;
    ImapSession session(account, 60, ImapFetchOptions().deadlineSeconds, cancel);
    if (result.status = session.Connect(password, nullptr); !result.status.ok())
        return result;
    std::vector<Untagged> responses;
    if (result.status = session.Command("CAPABILITY", &responses); !result.status.ok())
        return result;
    for (const Untagged& response : responses)
        result.idle = result.idle || (StartsWithNoCase(response.text, "* CAPABILITY") &&
                                      FindNoCase(response.text + " ", " IDLE ") != std::string_view::npos);
    if (!result.idle)
        return result;
    responses.clear();
    if (result.status = session.Command("EXAMINE " + MailboxName(account.folder), &responses); !result.status.ok())
        return result;
    for (const Untagged& response : responses) {
        if (const auto n = NumberAfter(response.text, "[UIDNEXT "); n && uidNextSeen != 0 && *n > uidNextSeen)
            result.newMail = true;  // it came before the wait began
    }
    // Servers may end an IDLE after 30 minutes: it is renewed before that.
    constexpr int kIdleSeconds = 25 * 60;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!result.newMail && !(cancel && *cancel)) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        if (result.status = session.Idle(static_cast<int>(std::min<long long>(left, kIdleSeconds)), result.newMail);
            !result.status.ok())
            return result;
    }
    session.Command("LOGOUT");
    return result;
}

ImapWaitResult WaitForNewMessages(const ImapAccount& account, const ImapFetchOptions& options, int seconds,
                                  const std::atomic<bool>* cancel, unsigned long long uidNextSeen)
{
    std::string secret;
    if (Status known = SecretOf(options, secret); !known.ok()) {
        ImapWaitResult result;
        result.status = known;
        return result;
    }
    ImapWaitResult result = WaitForNewMessages(account, secret, seconds, cancel, uidNextSeen);
    secret.assign(secret.size(), '\0');
    return result;
}

Result<std::vector<std::string>> ListImapFolders(const ImapAccount& account, const std::string& password,
                                                 std::string* serverKey)
{
    const OpenSslThreadState threadState;  // freed last, after every connection
    std::vector<std::string> folders;
    ImapAccount probe = account;
    probe.folder = probe.folder.empty() ? "INBOX" : probe.folder;
    if (Status checked = CheckImapAccount(probe); !checked.ok())
        return checked;
    ImapSession session(probe, 30, ImapFetchOptions().deadlineSeconds, nullptr);
    if (Status connected = session.Connect(password, serverKey); !connected.ok())
        return connected;
    std::vector<Untagged> responses;
    if (Status listed = session.Command("LIST \"\" \"*\"", &responses); !listed.ok())
        return listed;
    for (const Untagged& response : responses) {
        // * LIST (attributes) delimiter name, the name an atom, a quoted string or a literal.
        std::string_view text = response.text;
        if (!StartsWithNoCase(text, "* LIST ") || FindNoCase(text, "\\Noselect") != std::string_view::npos)
            continue;
        if (!response.literals.empty()) {
            folders.push_back(DecodeMailboxName(response.literals.back()));
            continue;
        }
        const std::size_t close = text.find(')');
        if (close == std::string_view::npos)
            continue;
        text.remove_prefix(close + 1);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        // The delimiter: NIL or a quoted character.
        if (StartsWithNoCase(text, "NIL"))
            text.remove_prefix(3);
        else if (text.size() >= 3 && text[0] == '"')
            text.remove_prefix(text[1] == '\\' ? 4 : 3);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        std::string name;
        if (!text.empty() && text.front() == '"') {
            for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                name += text[i];
            }
        } else {
            name = std::string(text);
        }
        if (!name.empty())
            folders.push_back(DecodeMailboxName(name));
    }
    session.Command("LOGOUT");
    return folders;
}

}  // namespace kestrune
