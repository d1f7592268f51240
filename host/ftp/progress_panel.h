// The small transfer panel the file transfer client shows on its owner window: a title,
// the speed and the bytes done, and a bar. Created hidden, with its first texts set.
#pragma once

#include <memory>
#include <string_view>

#include "host/compressor/progress_parts.h"

namespace halvane {

class ProgressPanel : public ProgressTitle, public ProgressBar {
public:
    static constexpr int kWidth = 305;
    static constexpr int kHeight = 80;
    static constexpr std::string_view kTitle = "文件传输中...";
    static constexpr std::string_view kSpeedCaption = "速度：";
    static constexpr std::string_view kDoneCaption = "已完成：";

    // Left, top and width of each part on the panel.
    struct Place {
        int left, top, width;
    };
    static constexpr Place kTitlePlace{16, 16, 273};
    static constexpr Place kSpeedCaptionPlace{16, 38, 113};
    static constexpr Place kSpeedValuePlace{51, 38, 91};
    static constexpr Place kDoneCaptionPlace{144, 38, 137};
    static constexpr Place kDoneValuePlace{192, 38, 97};
    static constexpr Place kBarPlace{16, 56, 273};

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void setSpeedText(std::string_view text) = 0;
    virtual void setDoneText(std::string_view text) = 0;
};

// Makes a new hidden panel on the main window for one transfer client.
class ProgressPanelFactory {
public:
    virtual ~ProgressPanelFactory() = default;
    virtual std::unique_ptr<ProgressPanel> createProgressPanel() = 0;
};

}  // namespace halvane
