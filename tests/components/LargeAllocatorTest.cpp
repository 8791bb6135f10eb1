#include "components/utils/LargeAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tkw {
namespace {

// A table that grows from heap blocks into mapped ones and back keeps every value on the way.
TEST(LargeAllocator, AnArrayGrowingPastTheLargeSizeKeepsItsValues) {
    std::vector<std::uint32_t, LargeAllocator<std::uint32_t>> values;
    const std::size_t count = 3 * LargeAllocator<std::uint32_t>::kLargeBytes / 4;  // 3 large blocks
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(static_cast<std::uint32_t>(i * 2654435761u));
    }
    for (std::size_t i = 0; i < count; i += 4093) {
        ASSERT_EQ(values[i], static_cast<std::uint32_t>(i * 2654435761u)) << i;
    }
    values.resize(10);
    values.shrink_to_fit();  // back on the heap
    EXPECT_EQ(values[9], static_cast<std::uint32_t>(9 * 2654435761u));
    values.reserve(LargeAllocator<std::uint32_t>::kLargeBytes);
    EXPECT_EQ(values[9], static_cast<std::uint32_t>(9 * 2654435761u));
}

}  // namespace
}  // namespace tkw
