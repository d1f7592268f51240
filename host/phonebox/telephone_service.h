// What the script object's telephone methods reach: the box's commands and state, the
// mixer route for the box's music, and the stored telephone area code.
#pragma once

#include <string_view>

#include "host/phonebox/box_commands.h"
#include "host/phonebox/box_state.h"

namespace halvane {

class TelephoneService {
public:
    virtual ~TelephoneService() = default;
    virtual BoxCommands& boxCommands() = 0;
    virtual BoxState& boxState() = 0;
    // Routes the box's mixer for playing, before the box's music starts.
    virtual void setPlayRoute() = 0;
    // [USERINFO] AREACODE := code, written to config.ini; throws when it cannot be written.
    virtual void storeAreaCode(std::string_view code) = 0;
};

}  // namespace halvane
