#pragma once
// The clock, fixed by the test.

#include <functional>

#include "core/clock.h"

namespace kelvora::test {

class FixedClock final : public IClock {
public:
    LocalDateTime time{{2005, 5, 2}, 9, 5, 7};
    std::function<void()> failure;  // runs first when set: may throw
    LocalDateTime now() const override {
        if (failure) failure();
        return time;
    }
};

}  // namespace kelvora::test
