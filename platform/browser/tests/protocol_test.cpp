/*
 * Tests the bridge's wire format. encode builds one frame: an 8-byte header of a length word and a
 * marker, then a payload holding kind, sequence number, page, handle, name, error code, values and
 * detail. FrameReader takes bytes in any pieces and hands back each whole Message from next().
 * When the bytes cannot be a frame, next() gives nothing and sets its corrupt flag. The tests
 * check that every value kind survives, that frames may be split or joined, and that malformed or
 * oversized input is refused.
 */
#include "platform/browser/protocol.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform::browser::wire {
namespace {

// The frame must decode cleanly into exactly one message. On failure an empty Message comes back
// so the checks that follow still run.
Message decodeOne(const std::string& frame) {
    FrameReader r;
    r.append(frame.data(), frame.size());
    bool corrupt = false;
    std::optional<Message> m = r.next(corrupt);
    EXPECT_FALSE(corrupt);
    EXPECT_TRUE(m.has_value());
    return m ? std::move(*m) : Message{};
}

// The eleven values cover every tag, including a string with an embedded NUL and a byte that is
// not UTF-8, which must arrive byte for byte. The detail is a file URL with non-ASCII text.
TEST(Protocol, EveryValueKindSurvivesAFrame) {
    const std::string withNul("a\0b\xff", 4);  // a NUL and a byte that is not UTF-8
    Message m = decodeOne(encode(Kind::Call, 7, 42, 9, "GetFormIdx", 0,
                                 {makeUndefined(), makeNull(), makeBool(true), makeInt(-5), makeDouble(0.5),
                                  makeString(withNul), makeString("中文"), makeDate(1.5e12), makePageObject(3, true),
                                  makeHostObject(11), makeMethodMark()},
                                 "file:///程序/index.htm"));
    EXPECT_EQ(m.kind, Kind::Call);
    EXPECT_EQ(m.seq, 7u);
    EXPECT_EQ(m.page, 42u);
    EXPECT_EQ(m.handle, 9u);
    EXPECT_EQ(m.name, "GetFormIdx");
    EXPECT_EQ(m.detail, "file:///程序/index.htm");
    ASSERT_EQ(m.argCount(), 11u);

    const Tag tags[] = {Tag::Undefined, Tag::Null,     Tag::Bool,       Tag::Int,        Tag::Double, Tag::String,
                        Tag::String,    Tag::Date,     Tag::PageObject, Tag::HostObject, Tag::Method};
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(m.args[i].tag, tags[i]) << i;
    EXPECT_TRUE(m.args[2].flag);
    EXPECT_EQ(m.args[3].integer, -5);
    EXPECT_EQ(m.args[4].number, 0.5);
    EXPECT_EQ(m.args[5].text, withNul);
    EXPECT_EQ(m.args[6].text, "中文");
    EXPECT_EQ(m.args[7].number, 1.5e12);
    EXPECT_EQ(m.args[8].handle, 3u);
    EXPECT_TRUE(m.args[8].flag);
    EXPECT_EQ(m.args[9].handle, 11u);
}

// On a Result the name field carries the error's description and the error field carries its code.
// The code 0x8000FFFF is kept as a negative int32.
TEST(Protocol, ErrorResultCarriesNumberAndDescription) {
    Message m = decodeOne(encode(Kind::Result, 3, 0, 0, "灾难性故障", static_cast<int32_t>(0x8000FFFF)));
    EXPECT_EQ(m.kind, Kind::Result);
    EXPECT_EQ(m.error, static_cast<int32_t>(0x8000FFFF));
    EXPECT_EQ(m.name, "灾难性故障");
    EXPECT_EQ(m.argCount(), 0u);
}

// Names, unlike string values, reach the far side as valid UTF-8 with no NUL, whatever bytes were
// given.
TEST(Protocol, NamesAreSentAsValidText) {
    Message m = decodeOne(encode(Kind::HostGet, 1, 0, 0, std::string("a\0b\xff", 4), 0));
    EXPECT_TRUE(g_utf8_validate(m.name.data(), static_cast<gssize>(m.name.size()), nullptr));
    EXPECT_EQ(m.name.find('\0'), std::string::npos);
}

// Three frames are fed in sequence, and each must come out of next() exactly when its last byte
// arrives. Once the stream ends, missing() reports the 8 bytes of a header the reader is still
// waiting for.
TEST(Protocol, FramesArriveInPiecesAndBackToBack) {
    std::string stream = encode(Kind::FrameLoaded, 0, 5, 0, {}, 0) + encode(Kind::Exec, 1, 5, 0, "document.title", 0) +
                         encode(Kind::Result, 1, 0, 0, {}, 0, {makeString("t")});
    FrameReader r;
    std::vector<Kind> kinds;
    // One byte at a time: every split point of the header and payload is crossed.
    for (char c : stream) {
        r.append(&c, 1);
        bool corrupt = false;
        while (std::optional<Message> m = r.next(corrupt)) kinds.push_back(m->kind);
        ASSERT_FALSE(corrupt);
    }
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::FrameLoaded, Kind::Exec, Kind::Result}));
    EXPECT_EQ(r.missing(), 8u);
}

// A 20 MiB string must fit within the frame size the reader accepts.
TEST(Protocol, LargeFrameRoundTrips) {
    const std::string big(20u * 1024u * 1024u, 'x');
    Message m = decodeOne(encode(Kind::Result, 1, 0, 0, {}, 0, {makeString(big)}));
    ASSERT_EQ(m.argCount(), 1u);
    EXPECT_EQ(m.args[0].tag, Tag::String);
    EXPECT_EQ(m.args[0].text.size(), big.size());
}

// A frame whose length word is replaced, keeping the real marker.
std::string reframed(const std::string& payload) {
    const std::string good = encode(Kind::FrameLoaded, 0, 1, 0, {}, 0);
    std::string frame(8, '\0');
    const uint32_t len = static_cast<uint32_t>(payload.size());
    std::memcpy(frame.data(), &len, 4);
    std::memcpy(frame.data() + 4, good.data() + 4, 4);
    return frame + payload;
}

// A call carrying `count` undefined values, a byte each.
std::string callWithValues(uint32_t count) {
    std::string payload = encode(Kind::Call, 1, 2, 3, "Name", 0).substr(8);
    std::memcpy(payload.data() + payload.size() - 4, &count, 4);
    return reframed(payload + std::string(count, static_cast<char>(Tag::Undefined)));
}

// Exactly kMaxValues is accepted. kMaxValues + 1 is refused, and so is a frame of 20 Mi one-byte
// values, even though every value byte is present.
TEST(Protocol, AMessageCarriesABoundedNumberOfValues) {
    EXPECT_EQ(decodeOne(callWithValues(kMaxValues)).argCount(), kMaxValues);
    // One more, or millions of one-byte values, would decode to far more than the frame holds.
    for (const uint32_t count : {kMaxValues + 1, 20u * 1024u * 1024u}) {
        const std::string frame = callWithValues(count);
        FrameReader r;
        r.append(frame.data(), frame.size());
        bool corrupt = false;
        EXPECT_FALSE(r.next(corrupt).has_value()) << count;
        EXPECT_TRUE(corrupt) << count;
    }
}

// The Int value is a tag plus four bytes, so size()-5 is its tag. Each case must be reported as
// corrupt rather than returned as a message.
TEST(Protocol, GarbageIsReportedNotParsed) {
    const std::string call = encode(Kind::Call, 1, 2, 3, "Name", 0, {makeString("text"), makeInt(1)});
    const std::string payload = call.substr(8);
    std::string unknownTag = payload;
    unknownTag[unknownTag.size() - 5] = 'Z';  // the Int's tag
    // A value count of 0xFFFFFFFF with no value bytes after it.
    std::string hugeCount = encode(Kind::Call, 1, 2, 3, "Name", 0).substr(8);
    std::memset(hugeCount.data() + hugeCount.size() - 4, 0xff, 4);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bad magic", std::string("\x04\0\0\0XXXXabcd", 12)},
        {"oversized length", std::string("\xff\xff\xff\x7f\x32\x43\x42\x48", 8)},
        {"payload that is not a message", reframed("\x01\x02\x03\x04\x05\x06\x07")},
        {"string longer than its frame", reframed(payload.substr(0, payload.size() - 7))},
        {"bytes after the last value", reframed(payload + "x")},
        {"unknown value tag", reframed(unknownTag)},
        {"more values than bytes", reframed(hugeCount)},
    };
    for (const auto& c : cases) {
        FrameReader r;
        r.append(c.bytes.data(), c.bytes.size());
        bool corrupt = false;
        EXPECT_FALSE(r.next(corrupt).has_value()) << c.name;
        EXPECT_TRUE(corrupt) << c.name;
    }
}

}  // namespace
}  // namespace platform::browser::wire
