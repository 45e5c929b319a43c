// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML reader lives in a module of its own, libkestrune_html.so: see CMakeLists.txt for why.

#include <mutex>

#include "core/module.h"
#include "layout/readers.h"

namespace kestrune::layout {
namespace {

using HtmlReader = void (*)(std::string_view html, Layout pinned, std::optional<ReadResponse>& out);

HtmlReader LoadHtmlReader()
{
    static std::once_flag once;
    static HtmlReader reader = nullptr;
    std::call_once(once, [] { reader = reinterpret_cast<HtmlReader>(ModuleEntry("libkestrune_html.so", "KestruneReadHtml")); });
    return reader;
}

}  // namespace

std::optional<ReadResponse> ReadHtml(std::string_view html, Layout pinned)
{
    // The parser's tree costs some 40 times the markup: a notification's HTML is a few KB, and a
    // part of megabytes is read as its text instead.
    constexpr std::size_t kLargestHtml = std::size_t(4) << 20;
    std::optional<ReadResponse> out;
    if (html.size() > kLargestHtml)
        return out;
    if (const HtmlReader reader = LoadHtmlReader())
        reader(html, pinned, out);
    return out;
}

}  // namespace kestrune::layout
