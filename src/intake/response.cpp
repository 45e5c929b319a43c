// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/response.h"

#include <functional>
#include <utility>

#include "core/text.h"
#include "extract/exportindex.h"
#include "intake/layoutfields.h"
#include "intake/responsetext.h"
#include "parse/formrecord.h"
#include "store/formtable.h"

namespace kestrune {
namespace {

LoadedEmail LoadBytes(std::string bytes, const ParseSettings& settings, bool raw)
{
    if (raw) {
        LoadedEmail text;
        text.text = NormalizeLineBreaks(std::move(bytes));
        return text;
    }
    return LoadEmailText(std::move(bytes), settings.StartField, settings.LabelEnd);
}

// The text to parse: the one chosen by hand, else the one ResponseToParse chooses; nothing when
// the message has no response (its parts nesting too deep or too many count as none).
std::optional<ResponseText> TextToParse(const ResponseInput& input, const LoadedEmail* email,
                                        const std::optional<std::optional<ResponseSection>>& found,
                                        const ParseSettings& settings, bool whole)
{
    if (input.chosen)
        return ResponseText{*input.chosen, input.headers};
    auto response = found ? ResponseToParse(*email, *found, settings, whole) : ResponseToParse(*email, settings, whole);
    if ((email->tooDeep || email->tooManyParts) && email->text.size() == email->bodyStart)
        return std::nullopt;
    return response;
}

bool Unreadable(const LoadedEmail* email)
{
    return email && (email->tooDeep || email->tooManyParts) && email->text.size() == email->bodyStart;
}

// The response read by its e-mail's layout: the text chosen by hand (the whole body with its HTML
// part when all of it is chosen), the response section found, or, when the settings' starting
// field label is not in the e-mail, its body as a form tool's notification. Nothing when it
// holds no response the layouts know.
std::optional<LayoutResponse> ReadByLayout(const ResponseInput& input, const LoadedEmail* email,
                                           const std::optional<ResponseText>& response, const ParseSettings& settings,
                                           Layout pinned, bool whole)
{
    if (input.chosen) {
        const std::string_view chosen = *input.chosen;
        const std::string_view body = TrimSpaces(input.body);
        const bool wholeBody =
            !body.empty() && (TrimSpaces(chosen).empty() || chosen.find(body) != std::string_view::npos);
        const bool byLabel = !TrimSpaces(settings.StartField).empty() && !TrimSpaces(chosen).empty();
        return ReadTextLayout(wholeBody ? input.body : chosen, chosen, wholeBody ? input.html : std::string_view(),
                              settings, pinned, byLabel);
    }
    if (!email || Unreadable(email))
        return std::nullopt;
    if (response)
        return ReadResponseLayout(*email, response->text, settings, pinned, whole);
    return NotificationOfBody(*email, settings, pinned);
}

// A notification's identity: its message's Message-ID and body, as the intake finds it again.
std::string NotificationIdentity(const ResponseInput& input, const LoadedEmail* email)
{
    if (input.chosen)
        return ResponseIdentity(MessageIdOf(input.headers), input.body.empty() ? *input.chosen : input.body);
    return ResponseIdentity(MessageIdOf(HeaderBlock(*email)), std::string_view(email->text).substr(email->bodyStart));
}

std::vector<ParsedField> FieldsOf(const LayoutResponse& read)
{
    std::vector<ParsedField> fields;
    for (const LayoutField& field : read.fields)
        fields.push_back({field.label, field.value});
    return fields;
}

ParsedResponse NoResponse(ParsedResponse made, const LoadedEmail* email, const ParseSettings& settings)
{
    made.failure = Outcome::NoResponse;
    made.parseFailure = ParseFailure::SelectionBlank;
    if (email) {
        if (std::string reason = NoResponseReason(*email, settings); !reason.empty())
            made.status = Status::Failure(StatusKind::Invalid, std::move(reason));
    }
    return made;
}

ParsedResponse Unparsed(ParsedResponse made, ParseFailure failure)
{
    made.failure = Outcome::NothingToParse;
    made.parseFailure = failure;
    made.record.clear();
    made.listing.clear();
    made.identity.clear();
    return made;
}

// A response by the settings alone: its listing and record.
ParsedResponse BySettings(ResponseInput input, const ResponseOptions& options)
{
    ParsedResponse made;
    made.settings = options.settings;
    std::optional<LoadedEmail> loaded;
    const LoadedEmail* email = input.email;
    if (!input.chosen && !email)
        email = &loaded.emplace(LoadBytes(std::move(input.bytes), options.settings, options.raw));
    if (email)
        made.problems = email->problems;
    const auto response = TextToParse(input, email, input.found, options.settings, options.whole);
    const std::optional<LayoutResponse> read =
        ReadByLayout(input, email, response, options.settings, Layout::Auto, options.whole);
    const bool notification = read && !IsMailto(read->layout);
    if (!response && !notification)
        return NoResponse(std::move(made), email, options.settings);
    if (options.identity)
        made.identity = notification ? NotificationIdentity(input, email) : response->Identity();
    // A text chosen by hand that no layout reads is parsed as it stands.
    if (!read && !input.chosen)
        return Unparsed(std::move(made), ParseFailure::NothingToParse);
    if (read) {
        made.layout = read->layout;
        made.readAs = read->ReadAs();
    }
    // A notification is parsed as a mailto body, by settings of its own: the window's stay as they are.
    ParseSettings notificationSettings = notification ? read->settings : ParseSettings{};
    ParseSettings& settings = notification ? notificationSettings : made.settings;
    const std::string_view text = notification ? read->Text() : response->text;
    if (options.fields) {
        if (notification) {
            made.fields.fields = FieldsOf(*read);
            return made;
        }
        made.fields = ParseFields(text, settings, options.dateText);
        if (made.fields.failure != ParseFailure::None)
            return Unparsed(std::move(made), made.fields.failure);
        return made;
    }
    const auto into = [](std::string& text) { return TextOut::Writer([&text](std::string_view s) { text.append(s); }); };
    TextOut discard;
    std::optional<TextOut> listing, record;
    if (options.listing)
        listing.emplace(options.direct && !options.record ? options.direct : into(made.listing));
    if (options.record)
        record.emplace(options.direct ? options.direct : into(made.record));
    const ParseFailure failure =
        ParseSelectionTo(text, settings, options.dateText, notification ? AskLabelEnd() : options.askLabelEnd,
                         listing ? *listing : discard, record ? *record : discard);
    if (failure != ParseFailure::None)
        return Unparsed(std::move(made), failure);
    return made;
}

MessageHead HeadOf(const ResponseInput& input, bool raw)
{
    if (input.chosen)
        return ReadMessageHead(input.headers);
    if (input.email)
        return input.email->isMessage ? ReadMessageHead(HeaderBlock(*input.email)) : MessageHead{};
    return raw ? MessageHead{} : ReadMessageHead(input.bytes);
}

// A response by the form that takes it (read from the header block where the form allows, from
// the body only for a form found by its StartField): its fields by that form.
ParsedResponse ByForm(ResponseInput input, const ResponseOptions& options)
{
    const FormSet& forms = *options.forms;
    ParsedResponse made;
    MessageHead head = HeadOf(input, options.raw);
    FormChoice choice;
    choice.form = options.onlyForm;
    if (!choice.form)
        choice = ChooseForm(forms, head, FormProbe{input.bytes, input.email, options.raw});
    if (!choice.form || *choice.form >= forms.forms.size()) {
        made.failure = Outcome::NotAForm;
        return made;
    }
    const Form& form = forms.forms[*choice.form];
    made.head = std::move(head);
    made.form = choice.form;
    made.formName = form.name;
    const LoadedEmail* email = input.email;
    if (choice.email)
        email = &*choice.email;
    else if (!input.chosen && !email)
        email = &choice.email.emplace(LoadBytes(std::move(input.bytes), form.settings, options.raw));
    if (email)
        made.problems = email->problems;
    const auto response = TextToParse(input, email, choice.found, form.settings, options.whole);
    const std::optional<LayoutResponse> read =
        ReadByLayout(input, email, response, form.settings, PinnedLayout(form.layout), options.whole);
    const bool notification = read && !IsMailto(read->layout);
    if (!response && !notification)
        return NoResponse(std::move(made), email, form.settings);
    if (options.identity)
        made.identity = notification ? NotificationIdentity(input, email) : response->Identity();
    // A text chosen by hand that no layout reads is parsed as it stands.
    if (!read && !input.chosen)
        return Unparsed(std::move(made), ParseFailure::NothingToParse);
    if (read) {
        made.layout = read->layout;
        made.readAs = read->ReadAs();
    }
    std::function<bool(std::string_view)> isField;
    if (!form.fields.empty())
        isField = [&form](std::string_view label) { return form.FieldOf(label).has_value(); };
    made.fields = notification ? ParseFields(read->Text(), read->settings, options.dateText, isField)
                               : ParseFields(CutAtEndMarker(response->text, form.endMarker), form.settings,
                                             options.dateText, isField, form.newFields == NewFieldRule::Add);
    if (made.fields.failure != ParseFailure::None)
        return Unparsed(std::move(made), made.fields.failure);
    made.extras = ExtraValues(form, made.head);
    if (options.record) {
        // Placed by a copy: the form itself gains a new field only when the record is exported.
        Form placedBy = form;
        FormRecord placed = PlaceFields(placedBy, made.fields, made.extras, FixedColumns());
        if (placed.anyField)
            made.record = std::move(placed.record);
        made.added = std::move(placed.added);
    }
    return made;
}

}  // namespace

FormChoice ChooseForm(const FormSet& forms, const MessageHead& head, const FormProbe& probe)
{
    FormChoice choice;
    for (std::size_t i = 0; i < forms.forms.size(); ++i) {
        const Form& form = forms.forms[i];
        if (form.ByHeaders()) {
            if (FormTakesHead(form, head)) {
                choice.form = i;
                return choice;
            }
            continue;
        }
        const std::string_view label = TrimSpaces(form.settings.StartField);
        if (label.empty())
            continue;
        if (probe.email) {
            if (FindResponseSection(*probe.email, form.settings)) {
                choice.form = i;
                return choice;
            }
            continue;
        }
        // Decoded only when the bytes may hold the label: most of a mixed mailbox is no response.
        if (!MayHoldText(probe.bytes, label))
            continue;
        LoadedEmail loaded = LoadBytes(std::string(probe.bytes), form.settings, probe.raw);
        if (auto section = FindResponseSection(loaded, form.settings)) {
            choice.form = i;
            choice.email = std::move(loaded);
            choice.found = std::move(section);
            return choice;
        }
    }
    return choice;
}

ParsedResponse MakeResponse(ResponseInput input, const ResponseOptions& options)
{
    return options.forms ? ByForm(std::move(input), options) : BySettings(std::move(input), options);
}

}  // namespace kestrune
