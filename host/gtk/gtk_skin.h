// The program's skin on this desktop: a stylesheet file applied to every window of the
// application, one at a time; a file that cannot be used leaves the current skin.
#pragma once

#include <string>

typedef struct _GtkCssProvider GtkCssProvider;

namespace halvane {

class GtkSkin {
public:
    GtkSkin() = default;
    ~GtkSkin();
    GtkSkin(const GtkSkin&) = delete;
    GtkSkin& operator=(const GtkSkin&) = delete;

    // Puts the stylesheet `file` in place of the current skin; the empty name takes the
    // skin off. A file that cannot be read or parsed changes nothing: the reason goes to
    // stderr and the answer is false. Asking again for the file last asked for does nothing.
    bool use(const std::string& file);

    // The file of the skin in use, empty when none.
    const std::string& current() const { return current_; }

private:
    void remove();

    GtkCssProvider* provider_ = nullptr;
    std::string current_;
    std::string requested_;
    bool requestedOk_ = true;
};

}  // namespace halvane
