// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/layoutfields.h"

#include "core/text.h"

namespace kestrune {

std::optional<LayoutResponse> ReadResponseLayout(const LoadedEmail& email, std::string_view section,
                                                 const ParseSettings& settings, Layout pinned, bool whole)
{
    const bool byLabel = !whole && !TrimSpaces(settings.StartField).empty();
    const std::string_view body = std::string_view(email.text).substr(email.bodyStart);
    return ReadTextLayout(body, section, email.html, settings, pinned, byLabel);
}

std::optional<LayoutResponse> ReadTextLayout(std::string_view body, std::string_view section, std::string_view html,
                                             const ParseSettings& settings, Layout pinned, bool byLabel)
{
    std::optional<ReadResponse> read = ReadLayout({body, section, html, byLabel}, settings, pinned);
    if (!read)
        return std::nullopt;
    LayoutResponse out;
    out.layout = read->layout;
    out.section_ = section;
    if (IsMailto(read->layout)) {
        out.settings = settings;
        return out;
    }
    out.settings = MailtoBodySettings(settings);
    out.fields = std::move(read->fields);
    return out;
}

std::optional<LayoutResponse> NotificationOfBody(const LoadedEmail& email, const ParseSettings& settings,
                                                 Layout pinned)
{
    if (IsMailto(pinned) || email.text.size() == email.bodyStart)
        return std::nullopt;
    const std::string_view body = std::string_view(email.text).substr(email.bodyStart);
    std::optional<LayoutResponse> read = ReadTextLayout(body, body, email.html, settings, pinned, false);
    if (!read || IsMailto(read->layout))
        return std::nullopt;
    return read;
}

Layout PinnedLayout(std::string_view layoutName)
{
    return LayoutNamed(layoutName).value_or(Layout::Auto);
}

}  // namespace kestrune
