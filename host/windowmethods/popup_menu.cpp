/*
 * Builds a popup menu tree from a page's menu object. Nine members are read, then each of up to
 * Count items takes one token from every comma list, so its caption, script, flags and parent come
 * from the same position in their lists. An item names its parent by index, which is also that
 * item's Tag, and only earlier top-level items can take children. Captions can also be converted
 * for the toolkit, where "&" and "_" trade roles.
 */
#include "host/windowmethods/popup_menu.h"

#include <algorithm>
#include <charconv>

#include "host/windowmethods/menu_tokens.h"

namespace halvane {
namespace {

constexpr const char* kEmptyCaption = "*****************";
constexpr const char* kCaptionTail = "   ";

bool Flag(std::string& list) {
    std::string token = NextTokenRuleA(list);
    // Any token other than empty or "0" is true, "false" included; once a list runs out, its last
    // token applies to every later item.
    return !(token.empty() || token == "0");
}

// The integer a ParentIdx token names, as the class library reads integers: blanks
// around it, a sign and decimal digits, or "$" and hexadecimal digits.
std::optional<int32_t> ParseIndex(std::string_view token) {
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    bool negative = false;
    // The sign comes before "$", so "-$10" is -16 and "$FF" is 255.
    if (!token.empty() && (token.front() == '-' || token.front() == '+')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    int base = 10;
    if (!token.empty() && token.front() == '$') {
        base = 16;
        token.remove_prefix(1);
    }
    if (token.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
    if (negative) value = -value;
    // Parsing into 64 bits lets values just past the 32-bit range be refused here instead of
    // wrapping.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

PopupMenuTexts ReadMenuObject(MenuObjectReader& menuObj) {
    PopupMenuTexts t;
    // Members are read one by one in this order, so one that throws leaves the later ones unread.
    t.Count = menuObj.readInteger("Count");
    t.ScriptType = menuObj.readText("ScriptType");
    t.Caption = menuObj.readText("Caption");
    t.OnClick = menuObj.readText("OnClick");
    t.Enabled = menuObj.readText("Enabled");
    t.Visible = menuObj.readText("Visible");
    t.ParentIdx = menuObj.readText("ParentIdx");
    t.Checked = menuObj.readText("Checked");
    t.RadioItem = menuObj.readText("RadioItem");
    return t;
}

PopupMenuModel BuildPopupMenu(PopupMenuTexts t) {
    PopupMenuModel menu;
    // A Count of 0 or below builds no items.
    const int32_t count = std::min(t.Count, kMaxPopupMenuItems);
    for (int32_t i = 0; i < count; ++i) {
        PopupMenuItem item;
        item.Name = "MenuItem_" + std::to_string(i);
        item.Tag = i;
        std::string caption = NextTokenRuleA(t.Caption);
        item.Caption = (caption.empty() ? std::string(kEmptyCaption) : caption) + kCaptionTail;
        item.Hint = NextTokenRuleB(t.OnClick);
        item.Enabled = Flag(t.Enabled);
        item.Checked = Flag(t.Checked);
        item.Visible = Flag(t.Visible);
        item.RadioItem = Flag(t.RadioItem);

        std::string parent = NextTokenRuleA(t.ParentIdx);
        if (parent.empty()) parent = "-1";
        // The test compares text, so " -1" goes through ParseIndex, yields -1, matches no Tag and
        // the item is dropped.
        if (parent == "-1") {
            menu.Items.push_back(std::move(item));
            continue;
        }
        const std::optional<int32_t> tag = ParseIndex(parent);
        if (!tag) {
            menu.error = "'" + parent + "' is not a valid integer value";
            return menu;
        }
        auto under = std::find_if(menu.Items.begin(), menu.Items.end(),
                                  [&](const PopupMenuItem& top) { return top.Tag == *tag; });
        // An item whose parent is not (yet) at the top level goes nowhere.
        if (under != menu.Items.end()) under->Items.push_back(std::move(item));
    }
    return menu;
}

std::string ToolkitMenuCaption(std::string_view caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        if (c == '&') {
            // "S&ave_as" becomes "S_ave__as", and a "&" at the very end is dropped.
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += '&';
                ++i;
            } else if (i + 1 < caption.size()) {
                out += '_';
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace halvane
