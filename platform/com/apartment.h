// The apartment rule: an object answers calls only on the thread that created it (the
// user-interface thread), since the layer has no marshaling. Other threads get RPC_E_WRONG_THREAD.
#pragma once

#include <thread>

namespace com {

class Apartment {
public:
    Apartment() : owner_(std::this_thread::get_id()) {}
    bool isCurrentThread() const { return std::this_thread::get_id() == owner_; }
    std::thread::id owner() const { return owner_; }

private:
    std::thread::id owner_;
};

}  // namespace com
