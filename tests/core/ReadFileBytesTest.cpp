// The library's one file reader: only regular files are read, a pipe does not
// block the open, a device is not read at all, and never more than the size
// the file had when it was opened.
#include "core/ReadFileBytes.hpp"
#include "support/CaptureStdout.hpp"
#include "support/Deadline.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{
// The three ways of reading give the same status and bytes.
struct ReadAll
{
    FileReadStatus vectorStatus;
    FileReadStatus stringStatus;
    FileReadStatus blockStatus;
    std::string vectorBytes;
    std::string stringBytes;
    std::string blockBytes;
};

ReadAll Read(const std::string& path, uint64_t maxSize = UINT64_MAX)
{
    ReadAll r;
    std::vector<uint8_t> v = { 's', 't', 'a', 'l', 'e' };
    r.vectorStatus = ReadRegularFile(path, v, maxSize);
    r.vectorBytes.assign(v.begin(), v.end());
    r.stringBytes = "stale";
    r.stringStatus = ReadRegularFile(path, r.stringBytes, maxSize);
    std::unique_ptr<uint8_t[]> block(new uint8_t[1]);
    size_t size = 7;
    r.blockStatus = ReadRegularFile(path, block, size, maxSize);
    if (r.blockStatus == FileReadStatus::Ok)
    {
        EXPECT_TRUE(block != nullptr);
        r.blockBytes.assign(reinterpret_cast<const char*>(block.get()), size);
    }
    else
    {
        EXPECT_TRUE(block == nullptr);
        EXPECT_EQ(size, 0u);
    }
    return r;
}

void ExpectRead(const ReadAll& r, FileReadStatus status, const std::string& bytes)
{
    EXPECT_EQ(r.vectorStatus, status);
    EXPECT_EQ(r.stringStatus, status);
    EXPECT_EQ(r.blockStatus, status);
    EXPECT_EQ(r.vectorBytes, bytes);
    EXPECT_EQ(r.stringBytes, bytes);
    EXPECT_EQ(r.blockBytes, bytes);
}

class ReadFileBytesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.Write("data.bin", data);
        dir.Write("empty", "");
        ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
        ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
        ASSERT_EQ(symlink("/dev/zero", dir.File("zero.png").c_str()), 0);
        ASSERT_EQ(symlink(dir.File("folder").c_str(), dir.File("folder.link").c_str()), 0);
        ASSERT_EQ(symlink(dir.File("data.bin").c_str(), dir.File("data.link").c_str()), 0);
    }

    TempDir dir;
    const std::string data = std::string("head\0\r\nbody", 11) + std::string(100000, 'x');
};

TEST_F(ReadFileBytesTest, RegularFilesAndLinksToThemAreReadWhole)
{
    for (const char* name : { "data.bin", "data.link" })
    {
        SCOPED_TRACE(name);
        ExpectRead(Read(dir.File(name)), FileReadStatus::Ok, data);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(ReadFileBytes(dir.File(name), bytes));
        EXPECT_EQ(bytes.size(), data.size());
        EXPECT_TRUE(IsRegularFile(dir.File(name)));
    }
    ExpectRead(Read(dir.File("empty")), FileReadStatus::Ok, "");
    EXPECT_TRUE(IsRegularFile(dir.File("empty")));
}

// What is not a regular file is refused without reading and without waiting
// for a writer; the bytes are left empty.
TEST_F(ReadFileBytesTest, AnythingButARegularFileIsRefused)
{
    struct Row
    {
        std::string path;
        FileReadStatus status;
    };
    const Row rows[] = {
        { dir.File("missing"), FileReadStatus::NotOpened },
        { "", FileReadStatus::NotOpened },
        { dir.File("data.bin/inside"), FileReadStatus::NotOpened },
        { dir.File("folder"), FileReadStatus::NotRegular },
        { dir.File("folder.link"), FileReadStatus::NotRegular },
        { dir.File("pipe"), FileReadStatus::NotRegular },
        { "/dev/zero", FileReadStatus::NotRegular },
        { dir.File("zero.png"), FileReadStatus::NotRegular },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path);
        Deadline deadline("reading " + row.path, 10);
        ExpectRead(Read(row.path), row.status, "");
        std::vector<uint8_t> bytes(3);
        EXPECT_FALSE(ReadFileBytes(row.path, bytes));
        EXPECT_TRUE(bytes.empty());
        EXPECT_FALSE(IsRegularFile(row.path));
    }
}

TEST_F(ReadFileBytesTest, ALimitRefusesALargerFile)
{
    ExpectRead(Read(dir.File("data.bin"), data.size()), FileReadStatus::Ok, data);
    ExpectRead(Read(dir.File("data.bin"), data.size() - 1), FileReadStatus::TooLarge, "");
    ExpectRead(Read(dir.File("empty"), 0), FileReadStatus::Ok, "");
}

// A kernel status file is a regular file that says it is empty and yet has
// text: the read stops at the size found when it was opened.
TEST_F(ReadFileBytesTest, NoMoreThanTheSizeFoundIsRead)
{
    struct stat info;
    ASSERT_EQ(stat("/proc/self/status", &info), 0);
    ASSERT_TRUE(S_ISREG(info.st_mode));
    ASSERT_EQ(info.st_size, 0);
    ExpectRead(Read("/proc/self/status"), FileReadStatus::Ok, "");
}
}
