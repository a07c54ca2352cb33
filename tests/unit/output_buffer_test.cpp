// The conversion's output buffer: appends of every short length and the
// growth of its room.
#include "base/output_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "base/wide_string.h"

namespace qhtml {
namespace {

WideString Numbered(std::size_t length) {
    WideString text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'A' + i % 50));
    return text;
}

// Short appends are copied inline in overlapping moves, longer ones by
// memcpy: every length on both sides of each move size, after an odd start.
TEST(OutputBuffer, AppendsOfEveryLengthKeepTheirUnits) {
    for (std::size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE(length);
        const WideString piece = Numbered(length);
        OutputBuffer out(WideString(u"abc"));
        out.append(piece);
        out.push_back(u'!');
        EXPECT_EQ(out.take(), u"abc" + piece + u"!");
    }
}

// The room grows half again at a time, as much as asked and no more at once.
TEST(OutputBuffer, RoomGrowsHalfAgainAtATime) {
    OutputBuffer out;
    out.append(Numbered(1000));
    EXPECT_EQ(out.capacity(), 1000u);
    out.push_back(u'x');
    EXPECT_EQ(out.capacity(), 1000u + 500u + 64u);
}

}  // namespace
}  // namespace qhtml
