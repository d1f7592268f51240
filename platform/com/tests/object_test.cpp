#include "platform/com/object.h"

#include <gtest/gtest.h>

namespace com {
namespace {

struct IHeld : IUnknown {
    static constexpr GUID kIid = makeGuid("{6C1A4F3B-2D5E-4F70-9B8C-1D2E3F4A5B6C}");
    using Base = IUnknown;
};

// Like a control telling its sink it is going away: the sink takes and drops a
// reference while the object is being destroyed.
class TouchedWhileDying : public ComObject<TouchedWhileDying, IHeld> {
public:
    explicit TouchedWhileDying(int& destructions) : destructions_(destructions) {}
    ~TouchedWhileDying() override {
        ++destructions_;
        AddRef();
        Release();
    }

private:
    int& destructions_;
};

TEST(ComObject, ReferencesTakenDuringDestructionDoNotDestroyItTwice) {
    int destructions = 0;
    {
        auto obj = TouchedWhileDying::create(destructions);
        EXPECT_EQ(destructions, 0);
    }
    EXPECT_EQ(destructions, 1);
}

}  // namespace
}  // namespace com
