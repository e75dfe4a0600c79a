#pragma once
// The clock, fixed by the test.

#include "clock.h"

namespace kelvora::test {

class FixedClock final : public IClock {
public:
    LocalDateTime time{{2005, 5, 2}, 9, 5, 7};
    LocalDateTime now() const override { return time; }
};

}  // namespace kelvora::test
