/*
 * Keeps the process-wide FormatSettings in a function-local static that starts with the defaults.
 * setSystemFormats assigns into it in place, so references taken from systemFormats see the new
 * values.
 */
#include "platform/text/format_settings.h"

#include <utility>

namespace platform::text {

namespace {
FormatSettings& mutableSystemFormats() {
    static FormatSettings formats;
    return formats;
}
}  // namespace

const FormatSettings& systemFormats() { return mutableSystemFormats(); }

void setSystemFormats(FormatSettings formats) { mutableSystemFormats() = std::move(formats); }

std::string formatInteger(int64_t value) { return std::to_string(value); }

std::string formatBool(bool value) { return value ? "True" : "False"; }

}  // namespace platform::text
