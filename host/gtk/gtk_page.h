// A window's browser on the desktop: the page view over the embedded engine's view.
#pragma once

#include <memory>

#include "host/windows/page_view.h"
#include "platform/browser/browser_view.h"

namespace halvane {

class GtkPage final : public PageView {
public:
    // A page of its own in `parent`, or, with an opener, one that opener's window.open fills.
    GtkPage(platform::browser::BrowserContext& context, GtkContainer* parent);
    GtkPage(GtkPage& opener, GtkContainer* parent);

    GtkWidget* widget() const { return view_->widget(); }

    std::string documentOrigin() const override { return view_->allowedOrigin(); }
    uint64_t documentNumber() const override { return view_->documentNumber(); }
    void execScript(const std::string& text, const std::string& language) override;
    std::optional<std::string> elementIdAt(int32_t screenX, int32_t screenY) override;
    std::string elementValue(const std::string& id) override;
    platform::browser::Outcome documentObject() override { return view_->pushScript("document"); }
    void setEvents(Events events) override;
    void setExternalFactory(ExternalFactory factory) override { view_->setExternalFactory(std::move(factory)); }
    void navigate(const std::string& url) override;
    void reload() override;
    void setPageStyled(bool styled) override;

private:
    void wire();

    std::unique_ptr<platform::browser::BrowserView> view_;
    Events events_;
    std::string requested_;  // the address last given to navigate
};

}  // namespace halvane
