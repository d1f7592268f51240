// A window's popup menu as the page describes it: the menu object's nine members read in
// their fixed order, and the item tree built from its comma lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane {

// Reads the page's menu object late-bound; each read throws when the member is missing
// or cannot be converted, which fails the page's call.
class MenuObjectReader {
public:
    virtual ~MenuObjectReader() = default;
    virtual int32_t readInteger(std::string_view member) = 0;
    virtual std::string readText(std::string_view member) = 0;
};

struct PopupMenuTexts {
    int32_t Count = 0;
    std::string ScriptType;
    std::string Caption;
    std::string OnClick;
    std::string Enabled;
    std::string Visible;
    std::string ParentIdx;
    std::string Checked;
    std::string RadioItem;
};

// Count, ScriptType, Caption, OnClick, Enabled, Visible, ParentIdx, Checked, RadioItem.
PopupMenuTexts ReadMenuObject(MenuObjectReader& menuObj);

struct PopupMenuItem {
    std::string Name;  // "MenuItem_" + index
    int32_t Tag = 0;
    std::string Caption;
    std::string Hint;  // the click script
    bool Enabled = true;
    bool Checked = false;
    bool Visible = true;
    bool RadioItem = false;
    std::vector<PopupMenuItem> Items;  // items placed under this top-level item
};

struct PopupMenuModel {
    std::vector<PopupMenuItem> Items;
    // Why building stopped (a ParentIdx that is not a number); the menu keeps the items
    // built so far and is not shown.
    std::optional<std::string> error;
};

// Items past this many are not built: a page's Count could otherwise exhaust memory.
inline constexpr int32_t kMaxPopupMenuItems = 4096;

PopupMenuModel BuildPopupMenu(PopupMenuTexts texts);

// The caption as the toolkit's menus take it: "&x" marks a mnemonic as "_x" does there,
// "&&" is a plain "&", and a plain "_" stays visible.
std::string ToolkitMenuCaption(std::string_view caption);

}  // namespace halvane
