/*
 * Parses a dialog filter string by splitting it on '|' into alternating description and pattern
 * fields, then splitting each pattern field on ';' and dropping empty patterns.
 */
#include "platform/ui/file_dialogs.h"

namespace platform::ui {
namespace {

// Empty fields are kept: "a||b" gives a, "", b, and empty text gives one empty part. The views
// point into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        // A length of npos makes substr take the rest of the text.
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::vector<FileFilter> parseFileFilter(std::string_view filter) {
    std::vector<FileFilter> filters;
    if (filter.empty()) return filters;
    auto fields = split(filter, '|');
    // Example: "Excel|*.xls;*.xlsx|All" gives {Excel, [*.xls, *.xlsx]} and {All, []}, the odd last
    // description having no patterns.
    for (size_t i = 0; i < fields.size(); i += 2) {
        FileFilter entry{std::string(fields[i]), {}};
        if (i + 1 < fields.size())
            for (std::string_view pattern : split(fields[i + 1], ';'))
                if (!pattern.empty()) entry.patterns.emplace_back(pattern);
        filters.push_back(std::move(entry));
    }
    return filters;
}

}  // namespace platform::ui
