#include "host/windowmethods/window_popup_menu.h"

namespace halvane {

const PopupMenuItem* FindMenuItem(const PopupMenuModel& menu, int32_t tag) {
    for (const PopupMenuItem& top : menu.Items) {
        if (top.Tag == tag) return &top;
        for (const PopupMenuItem& sub : top.Items) {
            if (sub.Tag == tag) return &sub;
        }
    }
    return nullptr;
}

void WindowPopupMenu::Show(PopupMenuTexts texts, int32_t formIdx, platform::ui::ScreenPoint at,
                           PopupMenuPresenter& presenter, platform::EventLoop& loop, const ScriptRunner& run) {
    target_ = {formIdx, texts.ScriptType};
    menu_ = BuildPopupMenu(std::move(texts));
    if (menu_.error) throw PopupMenuError(*menu_.error);
    const std::optional<int32_t> chosen = presenter.popup(menu_, at);
    if (!chosen) return;
    const PopupMenuItem* item = FindMenuItem(menu_, *chosen);
    if (!item) return;
    // The click comes after ShowPopupMenu has returned to the page, as a posted command
    // would; the task carries copies, so nothing it needs can be gone by then.
    loop.post([target = target_, hint = item->Hint, run] { MenuItemClick(target, hint, run); });
}

}  // namespace halvane
