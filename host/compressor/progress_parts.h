// The two parts of a progress display that file work reports to: a title line and a
// bar. The transfer panel provides both; the compressor needs the title, the bar is
// optional.
#pragma once

#include <cstdint>
#include <string_view>

namespace halvane {

class ProgressTitle {
public:
    virtual ~ProgressTitle() = default;
    virtual void setTitle(std::string_view text) = 0;
};

class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void setMax(int64_t max) = 0;
    virtual void setPosition(int64_t position) = 0;
};

}  // namespace halvane
