#include "platform/browser/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform::browser::wire {
namespace {

struct VariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

GVariant* list(std::initializer_list<GVariant*> items) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
    for (GVariant* v : items) g_variant_builder_add(&b, "v", v);
    return g_variant_builder_end(&b);
}

Message decodeOne(const std::string& frame) {
    FrameReader r;
    r.append(frame.data(), frame.size());
    bool corrupt = false;
    std::optional<Message> m = r.next(corrupt);
    EXPECT_FALSE(corrupt);
    EXPECT_TRUE(m.has_value());
    return std::move(*m);
}

TEST(Protocol, EveryValueKindSurvivesAFrame) {
    const std::string withNul("a\0b\xff", 4);  // a NUL and a byte that is not UTF-8
    Message m = decodeOne(encode(Kind::Call, 7, 42, 9, "GetFormIdx", 0,
                                 list({makeUndefined(), makeNull(), makeBool(true), makeInt(-5),
                                       makeDouble(0.5), makeString(withNul), makeString("中文"),
                                       makeDate(1.5e12), makePageObject(3, true), makeHostObject(11),
                                       makeMethodMark()})));
    EXPECT_EQ(m.kind, Kind::Call);
    EXPECT_EQ(m.seq, 7u);
    EXPECT_EQ(m.page, 42u);
    EXPECT_EQ(m.handle, 9u);
    EXPECT_EQ(m.name, "GetFormIdx");
    ASSERT_EQ(m.argCount(), 11u);

    const Tag tags[] = {Tag::Undefined, Tag::Null,     Tag::Bool,       Tag::Int,        Tag::Double, Tag::String,
                        Tag::String,    Tag::Date,     Tag::PageObject, Tag::HostObject, Tag::Method};
    GVariant* payload[11];
    for (size_t i = 0; i < 11; ++i) {
        VariantPtr a(m.arg(i));
        EXPECT_EQ(valueTag(a.get(), &payload[i]), tags[i]) << i;
    }
    EXPECT_TRUE(g_variant_get_boolean(payload[2]));
    EXPECT_EQ(g_variant_get_int32(payload[3]), -5);
    EXPECT_EQ(g_variant_get_double(payload[4]), 0.5);
    EXPECT_EQ(stringBytes(payload[5]), withNul);
    EXPECT_EQ(stringBytes(payload[6]), "中文");
    EXPECT_EQ(g_variant_get_double(payload[7]), 1.5e12);
    guint64 h = 0;
    gboolean callable = FALSE;
    g_variant_get(payload[8], "(tb)", &h, &callable);
    EXPECT_EQ(h, 3u);
    EXPECT_TRUE(callable);
    EXPECT_EQ(g_variant_get_uint64(payload[9]), 11u);
    for (GVariant* p : payload) g_variant_unref(p);
}

TEST(Protocol, ErrorResultCarriesNumberAndDescription) {
    Message m = decodeOne(encode(Kind::Result, 3, 0, 0, "灾难性故障", static_cast<int32_t>(0x8000FFFF), nullptr));
    EXPECT_EQ(m.kind, Kind::Result);
    EXPECT_EQ(m.error, static_cast<int32_t>(0x8000FFFF));
    EXPECT_EQ(m.name, "灾难性故障");
    EXPECT_EQ(m.argCount(), 0u);
}

TEST(Protocol, FramesArriveInPiecesAndBackToBack) {
    std::string stream = encode(Kind::PageReady, 0, 5, 0, {}, 0, nullptr) +
                         encode(Kind::Exec, 1, 5, 0, "document.title", 0, nullptr) +
                         encode(Kind::Result, 1, 0, 0, {}, 0, list({makeString("t")}));
    FrameReader r;
    std::vector<Kind> kinds;
    // One byte at a time: every split point of the header and payload is crossed.
    for (char c : stream) {
        r.append(&c, 1);
        bool corrupt = false;
        while (std::optional<Message> m = r.next(corrupt)) kinds.push_back(m->kind);
        ASSERT_FALSE(corrupt);
    }
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::PageReady, Kind::Exec, Kind::Result}));
    EXPECT_EQ(r.missing(), 8u);
}

TEST(Protocol, LargeFrameRoundTrips) {
    const std::string big(20u * 1024u * 1024u, 'x');
    Message m = decodeOne(encode(Kind::Result, 1, 0, 0, {}, 0, list({makeString(big)})));
    VariantPtr a(m.arg(0));
    GVariant* p = nullptr;
    ASSERT_EQ(valueTag(a.get(), &p), Tag::String);
    EXPECT_EQ(stringBytes(p).size(), big.size());
    g_variant_unref(p);
}

TEST(Protocol, GarbageIsReportedNotParsed) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bad magic", std::string("\x04\0\0\0XXXXabcd", 12)},
        {"oversized length", std::string("\xff\xff\xff\x7f\x31\x43\x42\x48", 8)},
    };
    for (const auto& c : cases) {
        FrameReader r;
        r.append(c.bytes.data(), c.bytes.size());
        bool corrupt = false;
        EXPECT_FALSE(r.next(corrupt).has_value()) << c.name;
        EXPECT_TRUE(corrupt) << c.name;
    }
}

TEST(Protocol, PayloadOfTheWrongShapeDecodesToDefaults) {
    // A well-framed payload that is not a message must not abort the reader.
    const std::string junk = "\x01\x02\x03\x04\x05\x06\x07";
    std::string frame(8, '\0');
    const uint32_t len = static_cast<uint32_t>(junk.size());
    std::memcpy(frame.data(), &len, 4);
    const std::string good = encode(Kind::PageReady, 0, 1, 0, {}, 0, nullptr);
    std::memcpy(frame.data() + 4, good.data() + 4, 4);  // the real magic
    frame += junk;
    FrameReader r;
    r.append(frame.data(), frame.size());
    bool corrupt = false;
    std::optional<Message> m = r.next(corrupt);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->argCount(), 0u);
}

}  // namespace
}  // namespace platform::browser::wire
