// SPDX-License-Identifier: GPL-3.0-or-later
// The MIME decoder on GMime, built as a module of its own (libkestrune_mime.so) that the engine
// opens the first time a message needs it: GMime's libraries (GIO, GPGME and theirs) cost every
// start of a program about 9 ms, which a batch of plain messages need not pay.

#include <gmime/gmime.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/text.h"
#include "input/htmltext.h"
#include "input/mailmessage.h"
#include "input/mailtext.h"
#include "input/mimemodule.h"
#include "input/section.h"

namespace kestrune {
namespace {



// ---------------------------------------------------------------------------------------------
// GMime: one handle type for what it gives us to free, one place that turns its warnings into ours.

void EnsureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* p) const
    {
        Free(p);
    }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <typename T>
using GObjectRef = Owned<T, g_object_unref>;
using ParserOptions = Owned<GMimeParserOptions, g_mime_parser_options_free>;

class Problems {
public:
    bool headersOnly = false;  // a message of headers alone "ends early" for GMime, harmlessly
    bool tooDeep = false;      // parts nested deeper than kMaxMimeDepth were left unread

    void add(std::string text)
    {
        if (std::find(list_.begin(), list_.end(), text) == list_.end())
            list_.push_back(std::move(text));
    }
    void add(const std::vector<std::string>& texts)
    {
        for (const std::string& t : texts)
            add(t);
    }
    std::vector<std::string> take() { return std::move(list_); }

private:
    std::vector<std::string> list_;
};

const std::string kTooDeep = "parts nested more than " + std::to_string(kMaxMimeDepth) + " deep are not read";

// What a parser warning means to the user; nothing for the harmless ones (duplicated or 8-bit
// headers and the like, which read as a mail program reads them).
const char* WarningText(GMimeParserWarning code)
{
    switch (code) {
    case GMIME_WARN_MALFORMED_MULTIPART:
        return "a multipart section of the message is malformed";
    case GMIME_WARN_TRUNCATED_MESSAGE:
        return "the message ends early: a multipart section is not closed, its last part may be cut short";
    case GMIME_WARN_MALFORMED_MESSAGE:
        return "the message is malformed";
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
        return "a multipart section names no boundary: its content is shown as it stands";
    case GMIME_CRIT_NESTING_OVERFLOW:
        return kTooDeep.c_str();
    case GMIME_WARN_INVALID_CONTENT_TYPE:
        return "a Content-Type header cannot be read: that part is read as plain text";
    default:
        return nullptr;
    }
}

void OnParserWarning(gint64, GMimeParserWarning code, const gchar*, gpointer data)
{
    auto* problems = static_cast<Problems*>(data);
    if (code == GMIME_WARN_TRUNCATED_MESSAGE && problems->headersOnly)
        return;
    if (code == GMIME_CRIT_NESTING_OVERFLOW)
        problems->tooDeep = true;
    if (const char* text = WarningText(code))
        problems->add(text);
}

bool EqualsNoCase(const char* a, std::string_view b)
{
    return a && EqualNoCase(a, b);
}

std::string ReadStream(GMimeStream* stream)
{
    std::string out;
    if (!stream)
        return out;
    g_mime_stream_reset(stream);
    char buffer[1 << 15];
    for (;;) {
        const ssize_t n = g_mime_stream_read(stream, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Transfer encodings and charsets.

bool IsBase64Char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void CheckBase64(std::string_view raw, Problems& problems)
{
    std::size_t symbols = 0, padding = 0;
    for (const char c : raw) {
        if (IsBase64Char(static_cast<unsigned char>(c)))
            ++symbols;
        else if (c == '=')
            ++padding;
    }
    if ((symbols + padding) % 4 != 0)
        problems.add("the base64 text ends in the middle of a group: its last bytes are lost");
}

void CheckQuotedPrintable(std::string_view raw, Problems& problems)
{
    for (std::size_t at = raw.find('='); at != std::string_view::npos; at = raw.find('=', at + 1)) {
        if (at + 2 < raw.size() && IsHex(raw[at + 1]) && IsHex(raw[at + 2]))
            continue;
        // A soft line break: "=", perhaps spaces, then the line end (or the end of the text).
        std::size_t next = at + 1;
        while (next < raw.size() && (raw[next] == ' ' || raw[next] == '\t'))
            ++next;
        if (next == raw.size() || raw[next] == '\r' || raw[next] == '\n')
            continue;
        problems.add("the quoted-printable text holds a broken escape (\"=\" not followed by two hex digits): "
                     "kept as it stands");
        return;
    }
}

std::string DecodeTransfer(std::string raw, GMimeContentEncoding encoding, Problems& problems)
{
    switch (encoding) {
    case GMIME_CONTENT_ENCODING_BASE64:
        CheckBase64(raw, problems);
        break;
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        CheckQuotedPrintable(raw, problems);
        break;
    case GMIME_CONTENT_ENCODING_UUENCODE:
        break;
    default:
        return raw;
    }
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, encoding);
    std::string out(g_mime_encoding_outlen(&state, raw.size()), '\0');
    out.resize(g_mime_encoding_flush(&state, raw.data(), raw.size(), out.data()));
    return out;
}

// Bytes that are not UTF-8 become U+FFFD, one for each byte that starts no valid sequence.
std::string ReplaceInvalidUtf8(std::string_view bytes, std::size_t& replaced)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length && i + length <= bytes.size() && IsValidUtf8(bytes.substr(i, length))) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++replaced;
            ++i;
        }
    }
    return out;
}

bool IsWindows1252Label(const std::string& name)
{
    // Mail programs read Latin-1 and ASCII labels as windows-1252, its superset.
    static const char* const labels[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1",
                                         "windows-1252", "cp1252", "x-cp1252", "ibm819", "cp819",
                                         "iso-ir-100", "iso_8859-1:1987", "csisolatin1"};
    return std::find(std::begin(labels), std::end(labels), name) != std::end(labels);
}

bool IsAsciiLabel(const std::string& name)
{
    return name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968" || name == "iso646-us" ||
           name == "us" || name == "csascii";
}

// The declared charset's bytes as UTF-8.
std::string ToUtf8(std::string bytes, const char* declared, Problems& problems)
{
    const std::string charset = declared ? AsciiLowerCase(declared) : std::string();
    if (charset.empty() || IsAsciiLabel(charset))
        return mailtext::ToUtf8(std::move(bytes));
    if (charset == "utf-8" || charset == "utf8") {
        if (IsValidUtf8(bytes))
            return bytes;
        std::size_t replaced = 0;
        std::string out = ReplaceInvalidUtf8(bytes, replaced);
        problems.add(std::to_string(replaced) + " byte(s) that are not UTF-8 although the part says so are shown as \xEF\xBF\xBD");
        return out;
    }
    if (IsWindows1252Label(charset))
        return Windows1252ToUtf8(bytes);

    iconv_t cd = g_mime_iconv_open("UTF-8", g_mime_charset_iconv_name(charset.c_str()));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        problems.add("unknown charset \"" + std::string(declared) + "\": read as windows-1252");
        return Windows1252ToUtf8(bytes);
    }
    std::string out(bytes.size() * 2 + 16, '\0');
    std::size_t done = 0, replaced = 0;
    // Converts the input (or, given none, ends a stateful charset's output), growing the output.
    auto convert = [&](char** in, std::size_t* inLeft) {
        for (;;) {
            char* to = out.data() + done;
            std::size_t toLeft = out.size() - done;
            const std::size_t rc = iconv(cd, in, inLeft, &to, &toLeft);
            done = static_cast<std::size_t>(to - out.data());
            if (rc != static_cast<std::size_t>(-1))
                return;
            if (errno == E2BIG || out.size() - done < 3) {
                out.resize(out.size() * 2);
                continue;
            }
            if (!in || *inLeft == 0)
                return;
            // EILSEQ, or EINVAL for a sequence cut off at the end: that byte shows as U+FFFD.
            std::memcpy(out.data() + done, "\xEF\xBF\xBD", 3);
            done += 3;
            ++replaced;
            ++*in;
            --*inLeft;
        }
    };
    char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    convert(&in, &inLeft);
    convert(nullptr, nullptr);
    g_mime_iconv_close(cd);
    out.resize(done);
    if (!IsValidUtf8(out))  // iconv lets some sequences through, such as UTF-8 beyond U+10FFFF
        out = ReplaceInvalidUtf8(out, replaced);
    if (replaced)
        problems.add(std::to_string(replaced) + " byte(s) not valid in charset \"" + std::string(declared) +
                     "\" are shown as \xEF\xBF\xBD");
    return out;
}

// ---------------------------------------------------------------------------------------------
// The parts of a message and the choice of the response part.

enum class Kind { Text, Html, MaybeText };

struct PartText {
    std::string text;
    std::string html;  // an HTML part's own markup, in UTF-8
    std::vector<std::string> problems;
    bool holdsText = true;
};

struct Candidate {
    GMimePart* part;
    Kind kind;
    bool plain;       // text/plain
    bool attachment;  // sent as a file
    bool formData;    // URL-encoded form data, or a file a browser names for it (POSTDATA.ATT, form.txt)
    std::optional<PartText> decoded;
};

// The names browsers and mail programs give a form's response sent as a file.
bool IsFormDataName(const char* filename)
{
    return EqualsNoCase(filename, "POSTDATA.ATT") || EqualsNoCase(filename, "form.txt") ||
           EqualsNoCase(filename, "postdata.txt");
}

// Whether some line of text holds labelEnd where a field's label ends: after a few characters
// at the line's start that begin with no blank.
bool HoldsFieldLine(std::string_view text, std::string_view labelEnd)
{
    constexpr std::size_t kLongestLabel = 64;
    if (labelEnd.empty())
        return false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        const std::size_t k = line.substr(0, kLongestLabel + labelEnd.size()).find(labelEnd);
        if (k != std::string_view::npos && k > 0 && line[0] != ' ' && line[0] != '\t')
            return true;
        pos = eol + 1;
    }
    return false;
}

bool IsBlankText(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Binary content has NUL bytes, or many control codes; text has almost none.
bool LooksLikeText(std::string_view bytes)
{
    std::size_t controls = 0;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            return false;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F)
            ++controls;
    }
    return controls * 100 <= bytes.size();
}

// flatten: an HTML part's text as a mail program shows it too (its markup alone otherwise).
PartText DecodePart(GMimePart* part, Kind kind, bool flatten = true)
{
    Problems problems;
    PartText out;
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return out;
    std::string bytes = DecodeTransfer(ReadStream(g_mime_data_wrapper_get_stream(content)),
                                       g_mime_data_wrapper_get_encoding(content), problems);
    if (kind == Kind::MaybeText && !LooksLikeText(bytes)) {
        out.holdsText = false;
        return out;
    }
    GMimeObject* object = GMIME_OBJECT(part);
    std::string text = ToUtf8(std::move(bytes), g_mime_object_get_content_type_parameter(object, "charset"), problems);
    if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
        text.erase(0, kByteOrderMark.size());
    const char* format = g_mime_object_get_content_type_parameter(object, "format");
    if (kind == Kind::Html) {
        if (flatten)
            out.text = mailtext::HtmlToText(text);
        out.html = std::move(text);
    } else if (kind == Kind::Text && EqualsNoCase(format, "flowed")) {
        out.text = mailtext::UnflowText(text, EqualsNoCase(g_mime_object_get_content_type_parameter(object, "delsp"), "yes"));
    } else {
        out.text = NormalizeLineBreaks(std::move(text));
    }
    out.problems = problems.take();
    return out;
}

void Classify(GMimePart* part, std::vector<Candidate>& out)
{
    GMimeObject* object = GMIME_OBJECT(part);
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* media = type ? g_mime_content_type_get_media_type(type) : "text";
    const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : "plain";
    Candidate c{part, Kind::Text, false, false, false, std::nullopt};
    if (EqualsNoCase(media, "text")) {
        c.kind = EqualsNoCase(subtype, "html") ? Kind::Html : Kind::Text;
        c.plain = EqualsNoCase(subtype, "plain");
    } else if (EqualsNoCase(media, "application")) {
        c.formData = EqualsNoCase(subtype, "x-www-form-urlencoded");
        c.kind = c.formData ? Kind::Text : Kind::MaybeText;
    } else {
        return;  // images, sound, video...: never the response
    }
    const char* disposition = g_mime_object_get_disposition(object);
    const char* filename = g_mime_part_get_filename(part);
    c.attachment = EqualsNoCase(disposition, "attachment") || (filename != nullptr && !EqualsNoCase(disposition, "inline"));
    c.formData = c.formData || (c.kind != Kind::Html && IsFormDataName(filename));
    out.push_back(std::move(c));
}

// What the tree walk finds: the parts that may hold the response, and the raw content of the first
// multipart section that GMime could not split (it names no boundary), shown when nothing else is.
struct Parts {
    std::vector<Candidate> candidates;
    std::optional<std::string> unsplit;
};

void Collect(GMimeObject* object, std::size_t depth, Parts& out, Problems& problems)
{
    if (!object)
        return;
    if (depth > kMaxMimeDepth) {
        problems.add(kTooDeep);
        problems.tooDeep = true;
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            Collect(g_mime_message_get_mime_part(inner), depth + 1, out, problems);
    } else if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            Collect(g_mime_multipart_get_part(multipart, i), depth + 1, out, problems);
        const char* prologue = g_mime_multipart_get_prologue(multipart);
        if (count == 0 && prologue && *prologue && !out.unsplit)
            out.unsplit = prologue;
    } else if (GMIME_IS_PART(object)) {
        Classify(GMIME_PART(object), out.candidates);
    }
}

std::string ChooseBody(Parts& parts, std::string_view startField, std::string_view labelEnd, Problems& problems)
{
    std::vector<Candidate>& candidates = parts.candidates;
    auto decoded = [](Candidate& c) -> PartText& {
        if (!c.decoded)
            c.decoded = DecodePart(c.part, c.kind);
        return *c.decoded;
    };
    // A part of nothing but white space (the empty text part before an attachment) is never it
    // while another part holds text.
    bool blankToo = false;
    auto first = [&](auto&& wanted) -> Candidate* {
        for (Candidate& c : candidates)
            if (wanted(c) && decoded(c).holdsText && (blankToo || !IsBlankText(decoded(c).text)))
                return &c;
        return nullptr;
    };
    auto holdsLabel = [&](Candidate& c) { return FindStartField(decoded(c).text, startField).has_value(); };

    Candidate* chosen = nullptr;
    if (!TrimSpaces(startField).empty()) {
        chosen = first([&](Candidate& c) { return c.kind != Kind::Html && holdsLabel(c); });
        if (!chosen)
            chosen = first([&](Candidate& c) { return c.kind == Kind::Html && holdsLabel(c); });
    }
    // Without the label: the form's data, else the text where a field's label ends (a forwarded
    // response behind a cover note), else any text, the message's own before its attachments.
    if (!chosen)
        chosen = first([](const Candidate& c) { return c.formData; });
    if (!chosen)
        chosen = first([&](Candidate& c) { return c.kind != Kind::Html && HoldsFieldLine(decoded(c).text, labelEnd); });
    if (!chosen)
        chosen = first([](const Candidate& c) { return c.plain && !c.attachment; });
    if (!chosen)
        chosen = first([](const Candidate& c) { return c.kind != Kind::Html; });
    if (!chosen)
        chosen = first([](const Candidate& c) { return c.kind == Kind::Html; });
    if (!chosen) {
        blankToo = true;  // nothing but blank parts: the message's own text shows as it is
        chosen = first([](const Candidate& c) { return c.plain && !c.attachment; });
    }
    if (!chosen && parts.unsplit)
        return NormalizeLineBreaks(mailtext::ToUtf8(std::move(*parts.unsplit)));
    if (!chosen) {
        problems.add("the message holds no text to show");
        return {};
    }
    problems.add(chosen->decoded->problems);
    return std::move(chosen->decoded->text);
}

// The markup of the message's own first HTML part (not an attachment), for the layouts that
// only its structure shows; empty when it has none.
std::string FirstHtml(Parts& parts)
{
    for (Candidate& c : parts.candidates) {
        if (c.kind != Kind::Html || c.attachment)
            continue;
        // Its text is not needed unless it was chosen (and then it was made).
        return c.decoded ? std::move(c.decoded->html) : DecodePart(c.part, c.kind, false).html;
    }
    return {};
}

// A header's name or value on one line, in UTF-8.
std::string CleanHeaderValue(const char* value)
{
    std::string s = value ? value : "";
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return mailtext::ToUtf8(std::move(s));
}

// The header fields of the message and of its top part (where GMime keeps the Content-* fields),
// in the order they stand in the message.
std::string HeaderBlock(GMimeMessage* message)
{
    std::vector<GMimeHeader*> fields;
    auto take = [&fields](GMimeObject* object) {
        if (!object)
            return;
        GMimeHeaderList* list = g_mime_object_get_header_list(object);
        const int count = list ? g_mime_header_list_get_count(list) : 0;
        for (int i = 0; i < count; ++i)
            fields.push_back(g_mime_header_list_get_header_at(list, i));
    };
    take(GMIME_OBJECT(message));
    take(g_mime_message_get_mime_part(message));
    std::stable_sort(fields.begin(), fields.end(), [](GMimeHeader* a, GMimeHeader* b) {
        return g_mime_header_get_offset(a) < g_mime_header_get_offset(b);
    });
    std::string out;
    for (GMimeHeader* h : fields) {
        out += CleanHeaderValue(g_mime_header_get_name(h));
        out += ": ";
        out += CleanHeaderValue(g_mime_header_get_value(h));
        out += kCrLf;
    }
    return out;
}

MessageText Decode(std::string_view bytes, std::string_view startField, std::string_view labelEnd)
{
    EnsureGMime();
    Problems problems;
    problems.headersOnly = bytes.find("\n\n") == std::string_view::npos && bytes.find("\n\r\n") == std::string_view::npos;
    MessageText out;
    {
        // The options outlive every object parsed with them.
        ParserOptions options(g_mime_parser_options_new());
        g_mime_parser_options_set_warning_callback(options.get(), OnParserWarning, &problems);
        static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(options.get(), fallback);

        GObjectRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
        GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
        g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
        GObjectRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
        if (message) {
            out.headers = HeaderBlock(message.get());
            Parts parts;
            Collect(g_mime_message_get_mime_part(message.get()), 0, parts, problems);
            out.body = ChooseBody(parts, startField, labelEnd, problems);
            out.html = FirstHtml(parts);
        } else {
            problems.add("the message cannot be read: shown as it stands");
            out.body = NormalizeLineBreaks(mailtext::ToUtf8(std::string(bytes)));
        }
    }
    out.tooDeep = problems.tooDeep;
    out.problems = problems.take();
    return out;
}

}  // namespace
}  // namespace kestrune

extern "C" void KestruneDecodeMime(std::string_view bytes, std::string_view startField, std::string_view labelEnd,
                                   kestrune::MessageText& out)
{
    out = kestrune::Decode(bytes, startField, labelEnd);
}
