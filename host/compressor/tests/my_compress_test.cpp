/*
 * Checks TMyCompress end to end on files in a temporary folder made for each test. It covers the
 * order of title, bar and pump calls across sizes, that output is appended and round-trips, and
 * that Python's zlib reads it. It also checks that refused sources, bad stored data and unwritable
 * targets give false, leaving the target unchanged and no staged file behind. RecordingProgress
 * implements both progress interfaces and, together with the pump, logs every call into one list.
 */
#include "host/compressor/my_compress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace halvane {
namespace {

namespace fs = std::filesystem;

// Title, bar and pump calls in the order they came.
struct RecordingProgress : ProgressTitle, ProgressBar {
    void setTitle(std::string_view text) override { log.push_back("title " + std::string(text)); }
    void setMax(int64_t max) override { log.push_back("max " + std::to_string(max)); }
    void setPosition(int64_t position) override { log.push_back("pos " + std::to_string(position)); }
    std::vector<std::string> log;
};

class CompressTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and test name make the folder unique for each run and test; removing it first
        // clears any folder left under the same name.
        dir_ = fs::temp_directory_path() / ("compress-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string randomBytes(size_t size) {
        // Seeded by the size, so each size gives the same bytes on every run.
        std::mt19937 gen(static_cast<unsigned>(size));
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(gen() % 7);  // compressible, not trivial
        return bytes;
    }
    static void write(const fs::path& path, std::string_view bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // Sorted so the comparisons do not depend on the order the directory lists entries in.
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    RecordingProgress progress_;
    int pumps_ = 0;
    // compress_ is declared after progress_ and pumps_, so both exist when it is built; the pump
    // logs into the same list, so its order against the bar calls is checked.
    TMyCompress compress_{&progress_, progress_, [this] {
                              ++pumps_;
                              progress_.log.push_back("pump");
                          }};
    fs::path dir_;
};

TEST_F(CompressTest, BlocksStepTheBarAndPumpTwiceAndTheStreamRoundTrips) {
    constexpr int64_t B = TMyCompress::kBlockSize;
    struct Case {
        int64_t size;
        int64_t blocks;
    };
    // Sizes around one block: B-1 gives 0 whole blocks; B and B+1 give 1, with B+1 leaving 1 byte
    // for the finishing feed; 3*B+7 gives 3 blocks plus 7 trailing bytes.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{B - 1, 0}, Case{B, 1}, Case{B + 1, 1}, Case{3 * B + 7, 3}}) {
        SCOPED_TRACE(c.size);
        const std::string bytes = randomBytes(static_cast<size_t>(c.size));
        write(dir_ / "in.bin", bytes);
        progress_.log.clear();
        std::string stored = "kept:";
        ASSERT_TRUE(compress_.CompressFile(dir_ / "in.bin", stored));

        // setMax gets the block count even when it is 0, and the remainder adds no pump or
        // position.
        std::vector<std::string> expected{"title 正在处理文件...", "max " + std::to_string(c.blocks)};
        for (int64_t i = 1; i <= c.blocks; ++i) {
            expected.push_back("pump");
            expected.push_back("pos " + std::to_string(i));
            expected.push_back("pump");
        }
        EXPECT_EQ(progress_.log, expected);
        ASSERT_EQ(stored.substr(0, 5), "kept:");  // appended, not replaced
        stored.erase(0, 5);
        // Every stream CompressFile writes begins with these same two header bytes.
        EXPECT_EQ(stored.substr(0, 2), "\x78\xDA");

        ASSERT_TRUE(compress_.DecompressToFile(stored, dir_ / "out.bin"));
        EXPECT_EQ(read(dir_ / "out.bin"), bytes);
    }
}

TEST_F(CompressTest, AnEmptyFileIsTheEightByteStream) {
    write(dir_ / "empty", "");
    std::string stored;
    ASSERT_TRUE(compress_.CompressFile(dir_ / "empty", stored));
    EXPECT_EQ(stored, std::string("\x78\xDA\x03\x00\x00\x00\x00\x01", 8));
    ASSERT_TRUE(compress_.DecompressToFile(stored, dir_ / "back"));
    EXPECT_EQ(fs::file_size(dir_ / "back"), 0u);
}

TEST_F(CompressTest, AnIndependentInflaterReadsTheStoredForm) {
    const std::string bytes = randomBytes(100000);
    write(dir_ / "in.bin", bytes);
    std::string stored;
    ASSERT_TRUE(compress_.CompressFile(dir_ / "in.bin", stored));
    write(dir_ / "stored.z", stored);
    // Python's zlib.decompress reads the stored bytes without this code, so the output must be the
    // standard zlib format; std::system gives 0 only when the shell command succeeded.
    const std::string command = "/usr/bin/python3 -c \"import sys, zlib; sys.stdout.buffer.write(zlib.decompress("
                                "open(sys.argv[1], 'rb').read()))\" " +
                                (dir_ / "stored.z").string() + " > " + (dir_ / "python.out").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read(dir_ / "python.out"), bytes);
}

TEST_F(CompressTest, AMissingOrSpecialSourceIsRefused) {
    std::string none;
    EXPECT_FALSE(compress_.CompressFile(dir_ / "missing", none));
    EXPECT_TRUE(progress_.log.empty());  // the title stays as it was
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    std::string stored;
    EXPECT_FALSE(compress_.CompressFile(dir_ / "fifo", stored));  // returns, never blocks
    // A directory fails the regular-file check as well.
    EXPECT_FALSE(compress_.CompressFile(dir_, stored));
}

TEST_F(CompressTest, BadStoredDataLeavesTheTargetAsItWas) {
    const std::string bytes = randomBytes(50000);
    write(dir_ / "in.bin", bytes);
    std::string stored;
    ASSERT_TRUE(compress_.CompressFile(dir_ / "in.bin", stored));

    // An empty source is refused before any file is made, so the target never appears.
    EXPECT_FALSE(compress_.DecompressToFile("", dir_ / "new"));
    EXPECT_FALSE(fs::exists(dir_ / "new"));

    struct Case {
        const char* name;
        std::string source;
    };
    std::string wrongSum = stored;
    // Flipping the lowest bit of the last byte changes the Adler-32 trailer, so inflation reaches
    // the check and fails there.
    wrongSum.back() ^= 1;
    // Dropping the last 4 bytes removes exactly the trailer, so all the data inflates but the
    // stream never ends.
    for (const Case& c : {Case{"garbage", "this is no zlib stream at all"},
                          Case{"cut in half", stored.substr(0, stored.size() / 2)},
                          Case{"cut before the checksum", stored.substr(0, stored.size() - 4)},
                          Case{"wrong checksum", wrongSum}}) {
        SCOPED_TRACE(c.name);
        // Each case runs against a missing target, which must stay absent, and an existing one,
        // which must keep its content.
        EXPECT_FALSE(compress_.DecompressToFile(c.source, dir_ / "absent"));
        EXPECT_FALSE(fs::exists(dir_ / "absent"));
        write(dir_ / "existing", "old content");
        EXPECT_FALSE(compress_.DecompressToFile(c.source, dir_ / "existing"));
        EXPECT_EQ(read(dir_ / "existing"), "old content");
    }
    // Nothing staged is left behind.
    EXPECT_EQ(entries(), (std::vector<std::string>{"existing", "in.bin"}));
}

TEST_F(CompressTest, BytesAfterTheStreamEndAreIgnored) {
    write(dir_ / "in.bin", "hello");
    std::string stored;
    ASSERT_TRUE(compress_.CompressFile(dir_ / "in.bin", stored));
    // The hundred zero bytes after the stream are never inflated, since Inflater stops at
    // Z_STREAM_END.
    ASSERT_TRUE(compress_.DecompressToFile(stored + std::string(100, '\0'), dir_ / "out"));
    EXPECT_EQ(read(dir_ / "out"), "hello");
}

TEST_F(CompressTest, ATargetInAMissingFolderFails) {
    write(dir_ / "in.bin", "hello");
    std::string stored;
    ASSERT_TRUE(compress_.CompressFile(dir_ / "in.bin", stored));
    // StagedFile cannot create its file in a missing folder and throws; DecompressToFile catches
    // that and returns false.
    EXPECT_FALSE(compress_.DecompressToFile(stored, dir_ / "no" / "out"));
}

}  // namespace
}  // namespace halvane
