// Folder-service and SQL datagrams (types 41-59) against layouts written out by hand, and
// the readers' refusal of lengths that run past the datagram.
#include <gtest/gtest.h>

#include "peerclient/tests/hex.h"
#include "peerclient/wire/service_messages.h"

namespace tarnlink::wire {
namespace {

using test::hexBytes;

// Fields are little-endian, so 1006 is ee030000 and -2 is feffffff. Fixed text fields pad to their
// width, as with "sub\\" plus 508 to fill 512. In the list answer, a missing chunk writes length 0
// and no bytes, while an empty chunk writes length 1 and a single 00. In the query, id 0x01020304
// becomes 04030201, followed by two single bytes, a two-byte length 0600 and the six bytes of text
// with no terminator.
TEST(ServiceGolden, EveryMessageMatchesItsLayout) {
    const uint8_t sql[] = {'E', 'X', 'E', 'C', ' ', 'p'};
    const struct {
        const char* name;
        Datagram built;
        std::string expected;
    } cases[] = {
        {"FtpLoginMsg", buildFtpLogin("qzv", "qzv"), "29 71 7a 76 Z17 71 7a 76 Z17"},
        {"FtpLoginMsgAck refused", buildFtpLoginAck(-2), "2a feffffff"},
        {"FtpListDirMsg", buildListDir(1006, "sub\\"), "2b ee030000 7375625c Z508"},
        {"FtpListDirMsgAck chunk", buildListDirAck(0, 2500, 6, "a|b\\*"), "2c 00000000 c4090000 06000000 06000000 617c625c2a 00"},
        {"FtpListDirMsgAck no chunk", buildListDirAck(-2, 0, -1, std::nullopt), "2c feffffff 00000000 ffffffff 00000000"},
        {"FtpListDirMsgAck empty folder", buildListDirAck(0, 0, -1, ""), "2c 00000000 00000000 ffffffff 01000000 00"},
        {"FtpChangeDirMsg", buildPathRequest(kFtpChangeDirMsg, "..\\"), "2d 2e2e5c Z509"},
        {"FtpFileSizeMsgAck", buildPathAnswer(kFtpFileSizeMsgAck, 10, "a"), "34 0a000000 61 Z511"},
        {"FtpDeleteFileMsgAck", buildPathAnswer(kFtpDeleteFileMsgAck, -3, "a"), "36 fdffffff 61 Z511"},
        {"SQLQueryMsg", buildSqlQuery(0x01020304, 0, 1, sql, 6), "39 04030201 00 01 0600 455845432070"},
        {"SQLStatusMsg", buildSqlStatus(7, -4, 3), "3a 07000000 fcffffff 03 00000000"},
        {"SQLStatusMsgAck", buildSqlStatusAck(7), "3b 07000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, hexBytes(c.expected)) << c.name;
}

// For "abcd|" the list answer's length is 6, which is five characters plus the terminating zero.
// Cutting one byte leaves that length pointing past the end.
TEST(ServiceReaders, LengthsThatRunPastTheDatagramAreRefused) {
    Datagram ack = buildListDirAck(0, 5, -1, "abcd|");
    EXPECT_EQ(readListDirAck(ack.data(), ack.size())->chunk, "abcd|");
    EXPECT_FALSE(readListDirAck(ack.data(), ack.size() - 1)) << "n past the end";
    // Bytes 13 to 16 hold the length after a 17-byte header, so ff 03 gives 0x03ff, which is 1023.
    ack[13] = 0xff;
    ack[14] = 0x03;  // n = 1023: longer than one chunk
    // The datagram really holds 1023 bytes, so only the chunk limit can cause the refusal.
    ack.resize(17 + 1023);
    EXPECT_FALSE(readListDirAck(ack.data(), ack.size()));

    const uint8_t text[] = {'s', 'e', 'l'};
    Datagram query = buildSqlQuery(1, 0, 0, text, 3);
    EXPECT_EQ(readSqlQuery(query.data(), query.size())->text, "sel");
    EXPECT_FALSE(readSqlQuery(query.data(), query.size() - 1)) << "text length past the end";

    Datagram path = buildPathRequest(kFtpMakeDirMsg, "");
    // No zero is left anywhere after the type byte, so the reader must stop at the 512-byte field.
    std::fill(path.begin() + 1, path.end(), 'p');
    EXPECT_EQ(readPathRequest(path.data(), path.size())->size(), 512u) << "cut at the field";
}

}  // namespace
}  // namespace tarnlink::wire
