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

// A writer that says how far it has read gets the room its output so far
// foretells for the whole input, where that is within four times the room
// made; what is left of it beyond half again the text is given back.
TEST(OutputBuffer, RoomForetoldFromTheInputRead) {
    std::size_t consumed = 0;
    OutputBuffer out;
    out.foretellFrom(&consumed, 1000);
    out.append(Numbered(100));
    EXPECT_EQ(out.capacity(), 100u);
    consumed = 40;  // 2,500 units foretold, beyond four times the room: half again
    out.push_back(u'x');
    EXPECT_EQ(out.capacity(), 214u);
    out.append(Numbered(113));
    consumed = 400;  // 535 foretold, and a sixteenth more
    out.push_back(u'y');
    EXPECT_EQ(out.capacity(), 568u);
    const WideString text = out.take();
    EXPECT_EQ(text, Numbered(100) + u"x" + Numbered(113) + u"y");
    EXPECT_LE(text.capacity(), text.size() + text.size() / 2);
}

// Once a sixteenth of the input is read, the room foretold is made at once,
// though the room made is not full yet; before that, and after it once, the
// reader's word changes nothing.
TEST(OutputBuffer, RoomForetoldOnceASixteenthIsRead) {
    std::size_t consumed = 0;
    OutputBuffer out;
    out.reserve(1000);
    out.foretellFrom(&consumed, 1600);
    out.append(Numbered(200));
    consumed = 99;
    out.readMore();
    EXPECT_EQ(out.capacity(), 1000u);
    consumed = 100;  // 3,200 units foretold, and a sixteenth more
    out.readMore();
    EXPECT_EQ(out.capacity(), 3400u);
    out.append(Numbered(300));
    consumed = 200;
    out.readMore();
    EXPECT_EQ(out.capacity(), 3400u);
    EXPECT_EQ(out.take(), Numbered(200) + Numbered(300));
}
}  // namespace
}  // namespace qhtml
