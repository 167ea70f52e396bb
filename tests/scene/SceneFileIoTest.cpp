// The scene file on disk: what may be read, saving in place of an old file
// without ever leaving half of one, and numbers under a comma locale.
#include "scene/SceneFile.hpp"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Checks reading, saving and number formatting of scene files against a real file system, each
// test in a temporary directory of its own. Outcomes are pinned by exact log text, exact file
// bytes and the list of directory entries, so a leftover from a failed save shows up as an extra
// name. Failures are provoked with real means: pipes, permissions, a directory in the target's
// place and a file-size limit. Some tests change state of the whole process, such as the locale or
// that limit, and must not run beside others in the same process.
#define VK_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. The test is nested
// because a preprocessor without __has_feature could not parse the call in one joined condition.
#define VK_TEST_LSAN 1
#endif
#endif
#ifdef VK_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
// glibc keeps the search list it builds from LOCPATH when it opens a locale;
// that block is its own, not a leak of ours.
struct IgnoreLocaleAllocations
{
#ifdef VK_TEST_LSAN
    // While this object lives, the leak checker ignores what the thread allocates. Without the
    // sanitizer the struct is empty, which is why its uses are marked maybe_unused.
    __lsan::ScopedDisabler disabler;
#endif
};

using Keyword = SceneFile::Keyword;
namespace fs = std::filesystem;

// Copies the stream to its end without asking for a size, since files in /proc report a size of 0.
// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted because directory iteration has no fixed order. Hidden names are included and links are
// listed as entries of their own, but subdirectories are not entered.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
    {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The values belong to the node added before them, so the order of the calls matters. With "pivot"
// and 2 it is written as "node pivot", "position 1 2 3", "scale 2" and an empty line.
SceneFile::Description OneNode(const std::string& name, float scale)
{
    SceneFile::Description d;
    d.Add(Keyword::Node, name);
    d.AddValues(Keyword::Position, 1, 2, 3);
    d.AddValues(Keyword::Scale, scale);
    return d;
}

// Anything but a regular file is refused like a missing one, and a pipe
// without a writer does not block the reader.
TEST(SceneFileRead, OnlyRegularFiles)
{
    TempDir dir;
    fs::create_directory(dir.File("folder"));
    // A plain blocking open of a pipe waits for a writer, so a reader that does not guard against
    // this would hang the test here and not merely fail it.
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(dir.File("folder"), dir.File("folderlink"));
    for (const std::string& path :
         { dir.File("missing.scene"), dir.File("folder"), dir.File("folderlink"), dir.File("pipe"), std::string("") })
    {
        SCOPED_TRACE(path);
        CaptureOutput out;
        // Both outputs start with old content to show that a failed read clears them and does not
        // leave the caller with data from an earlier file.
        std::string bytes = "stale";
        SceneFile::Description d;
        d.Add(Keyword::Node, "stale");
        EXPECT_FALSE(SceneFile::ReadFile(path, bytes));
        EXPECT_EQ(bytes, "");
        EXPECT_FALSE(SceneFile::Load(path, d));
        EXPECT_TRUE(d.statements.empty());
        // The line appears twice because ReadFile and Load each report the failure once.
        EXPECT_EQ(out.Take(), "Scene::LoadFromFile: Could not open " + path + "\n" +
                                  "Scene::LoadFromFile: Could not open " + path + "\n");
    }
}

TEST(SceneFileRead, RegularFileAndLinkToOne)
{
    TempDir dir;
    const char head[] = "node a\r\nscale 2\n\0junk\nmodel b";
    // The length is passed explicitly because the text has a zero byte inside, where a string
    // built from the bare pointer would end; the 1 taken off is the literal's own terminator. The
    // 200000 line ends make the file too large for a single small read.
    const std::string bytes = std::string(head, sizeof(head) - 1) + std::string(200000, '\n');
    dir.Write("a.scene", bytes);
    fs::create_symlink(dir.File("a.scene"), dir.File("link.scene"));
    for (const std::string& path : { dir.File("a.scene"), dir.File("link.scene") })
    {
        CaptureOutput out;
        std::string read;
        EXPECT_TRUE(SceneFile::ReadFile(path, read));
        EXPECT_EQ(read, bytes);
        SceneFile::Description d;
        EXPECT_TRUE(SceneFile::Load(path, d));
        // The carriage return is dropped and the line starting with the zero byte adds no
        // statement, which leaves node, scale and model.
        ASSERT_EQ(d.statements.size(), 3u);
        EXPECT_EQ(d.statements[2].first, "b");
        EXPECT_EQ(out.Take(), "");
    }
    dir.Write("empty.scene", "");
    SceneFile::Description d;
    // An empty file is a successful load with no statements, unlike a missing one.
    EXPECT_TRUE(SceneFile::Load(dir.File("empty.scene"), d));
    EXPECT_TRUE(d.statements.empty());
}

TEST(SceneFileRead, UnreadableNumberIsLoggedAndTheRestRead)
{
    TempDir dir;
    dir.Write("bad.scene",
              "node a\n"
              "scale two\n"
              "position 1 2 3\n"
              "camera c\n"
              "projection 60 1.5\n"
              "position 4 5 6\n");
    SceneFile::Description d;
    ASSERT_TRUE(SceneFile::Load(dir.File("bad.scene"), d));
    // Rejected lines stay in the list with apply set to false and a message, so all six lines are
    // counted. PrintMessage writes that message and stays silent for the good ones.
    ASSERT_EQ(d.statements.size(), 6u);
    CaptureOutput out;
    for (const auto& st : d.statements)
    {
        SceneFile::PrintMessage(st);
    }
    EXPECT_EQ(out.Take(), "Scene::LoadFromFile: " + dir.File("bad.scene") +
                              " line 2: scale has an unreadable number \"two\", line ignored.\n"
                              "Scene::LoadFromFile: " +
                              dir.File("bad.scene") + " line 5: projection is missing a number, line ignored.\n");
    EXPECT_FALSE(d.statements[1].apply);
    EXPECT_FALSE(d.statements[4].apply);
    EXPECT_TRUE(d.statements[2].apply);
    EXPECT_FLOAT_EQ(d.statements[2].values[2], 3);
    EXPECT_TRUE(d.statements[5].apply);
    EXPECT_FLOAT_EQ(d.statements[5].values[0], 4);
    // The position after the rejected projection still belongs to the camera: a bad line does not
    // end its block.
    EXPECT_EQ(d.statements[5].block, SceneFile::Block::Camera);
}

TEST(SceneFileSave, ReplacesTheOldFileAndLeavesNothingBeside)
{
    TempDir dir;
    dir.Write("a.scene", "old\n");
    // An unusual mode is set so that a replacement created with default permissions would be
    // noticed below.
    ASSERT_EQ(chmod(dir.File("a.scene").c_str(), 0640), 0);
    CaptureOutput out;
    ASSERT_TRUE(SceneFile::Save(dir.File("a.scene"), OneNode("pivot", 2)));
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(ReadAll(dir.File("a.scene")), "node pivot\nposition 1 2 3\nscale 2\n\n");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{ "a.scene" });
    struct stat info;
    ASSERT_EQ(stat(dir.File("a.scene").c_str(), &info), 0);
    // The mask strips the file-type bits and keeps the permission bits, including setuid, setgid
    // and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A new file, then a save through a link, which stays a link.
    ASSERT_TRUE(SceneFile::Save(dir.File("b.scene"), OneNode("b", 1)));
    EXPECT_EQ(ReadAll(dir.File("b.scene")), "node b\nposition 1 2 3\nscale 1\n\n");
    // The link's target is relative and is resolved from the link's own directory. Saving has to
    // replace the file it leads to; a rename onto the link's own name would turn the link into a
    // regular file and leave b.scene unchanged.
    fs::create_symlink("b.scene", dir.File("link.scene"));
    ASSERT_TRUE(SceneFile::Save(dir.File("link.scene"), OneNode("c", 3)));
    EXPECT_TRUE(fs::is_symlink(dir.File("link.scene")));
    EXPECT_EQ(ReadAll(dir.File("b.scene")), "node c\nposition 1 2 3\nscale 3\n\n");
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{ "a.scene", "b.scene", "link.scene" }));
}

// Where no file can be created beside the target: below a regular file and
// in /proc, which refuses new files to root as well.
TEST(SceneFileSave, UncreatableFileIsRefused)
{
    TempDir dir;
    dir.Write("plain", "not a directory\n");
    const std::string oldProc = ReadAll("/proc/version");
    // Makes sure the file was really read; otherwise the comparison after the loop could match two
    // empty strings.
    ASSERT_FALSE(oldProc.empty());
    for (const std::string& path : { dir.File("plain/a.scene"), std::string("/proc/version"),
                                     std::string("/proc/self/a.scene"), dir.File("nothere/a.scene") })
    {
        SCOPED_TRACE(path);
        CaptureOutput out;
        EXPECT_FALSE(SceneFile::Save(path, OneNode("n", 1)));
        EXPECT_EQ(out.Take(), "Scene::SaveToFile: Could not open " + path + "\n");
    }
    EXPECT_EQ(ReadAll("/proc/version"), oldProc);
    EXPECT_EQ(ReadAll(dir.File("plain")), "not a directory\n");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{ "plain" });
}

TEST(SceneFileSave, ReadOnlyDirectoryKeepsTheOldFile)
{
    if (geteuid() == 0)
    {
        GTEST_SKIP() << "running as root: directory permissions do not stop a write (see UncreatableFileIsRefused)";
    }
    TempDir dir;
    fs::create_directory(dir.File("ro"));
    dir.Write("ro/a.scene", "old\n");
    // Creating or renaming a file needs write permission on the directory, not on the file. The
    // old file itself is left as it was, so the refusal has to come from the attempt to create a
    // new one beside it.
    ASSERT_EQ(chmod(dir.File("ro").c_str(), 0555), 0);
    CaptureOutput out;
    EXPECT_FALSE(SceneFile::Save(dir.File("ro/a.scene"), OneNode("n", 1)));
    EXPECT_EQ(out.Take(), "Scene::SaveToFile: Could not open " + dir.File("ro/a.scene") + "\n");
    EXPECT_EQ(ReadAll(dir.File("ro/a.scene")), "old\n");
    // Write permission is given back so that the directory's contents can be deleted afterwards.
    chmod(dir.File("ro").c_str(), 0755);
    EXPECT_EQ(Entries(dir.File("ro")), std::vector<std::string>{ "a.scene" });
}

// Only a regular file is replaced: a device, a pipe, a directory, a link to
// a directory or a link that leads nowhere is refused before anything is
// written, and stays as it was with nothing new beside it. A link to a
// regular file in another directory is written through to that file.
TEST(SceneFileSave, OnlyARegularFileIsReplaced)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("pipe.scene").c_str(), 0644), 0);
    fs::create_directory(dir.File("folder.scene"));
    dir.Write("folder.scene/inside", "kept\n");
    fs::create_symlink("nothere/missing.scene", dir.File("dangling.scene"));
    fs::create_symlink("folder.scene", dir.File("tofolder.scene"));
    const std::vector<std::string> before = Entries(dir.Path());

    const struct
    {
        std::string path;
        fs::file_type type;  // of the path itself, after the refused save
    } cases[] = {
        { "/dev/full", fs::file_type::character },
        { dir.File("pipe.scene"), fs::file_type::fifo },
        { dir.File("folder.scene"), fs::file_type::directory },
        { dir.File("dangling.scene"), fs::file_type::symlink },
        { dir.File("tofolder.scene"), fs::file_type::symlink },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        CaptureOutput out;
        EXPECT_FALSE(SceneFile::Save(c.path, OneNode("n", 1)));
        EXPECT_EQ(out.Take(), "Scene::SaveToFile: Could not open " + c.path + "\n");
        EXPECT_EQ(fs::symlink_status(c.path).type(), c.type);
    }
    if (!fs::is_character_file("/dev/full") && geteuid() == 0)
    {
        // A save that replaced the device has failed above; put the device
        // back for everything else on the machine (in one rename).
        const std::string spare = "/dev/.full.restore" + std::to_string(getpid());
        if (mknod(spare.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        {
            chmod(spare.c_str(), 0666);
            rename(spare.c_str(), "/dev/full");
        }
    }
    for (const std::string& name : Entries("/dev"))
    {
        EXPECT_NE(name.rfind("full.tmp", 0), 0u) << name;
    }
    EXPECT_EQ(Entries(dir.Path()), before);
    EXPECT_EQ(Entries(dir.File("folder.scene")), std::vector<std::string>{ "inside" });
    EXPECT_EQ(ReadAll(dir.File("folder.scene/inside")), "kept\n");
    EXPECT_FALSE(fs::exists(dir.File("nothere")));

    // Through a link into another directory: the new file is made and
    // renamed there, and the link stays.
    fs::create_directory(dir.File("real"));
    fs::create_directory(dir.File("links"));
    dir.Write("real/target.scene", "old\n");
    fs::create_symlink("../real/target.scene", dir.File("links/a.scene"));
    CaptureOutput out;
    ASSERT_TRUE(SceneFile::Save(dir.File("links/a.scene"), OneNode("through", 2)));
    EXPECT_EQ(out.Take(), "");
    EXPECT_TRUE(fs::is_symlink(dir.File("links/a.scene")));
    EXPECT_EQ(ReadAll(dir.File("real/target.scene")), "node through\nposition 1 2 3\nscale 2\n\n");
    EXPECT_EQ(Entries(dir.File("links")), std::vector<std::string>{ "a.scene" });
    EXPECT_EQ(Entries(dir.File("real")), std::vector<std::string>{ "target.scene" });
}

// A file that cannot be renamed over (here marked immutable, which needs
// root and a file system that keeps the flag) is kept, and the new file
// beside it is removed.
TEST(SceneFileSave, FailedRenameKeepsTheTargetAndRemovesTheNewFile)
{
    TempDir dir;
    dir.Write("a.scene", "old\n");
    const std::string target = dir.File("a.scene");
    const int fd = open(target.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool marked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!marked)
    {
        close(fd);
        GTEST_SKIP() << "the file cannot be marked immutable here";
    }
    CaptureOutput out;
    const bool saved = SceneFile::Save(target, OneNode("n", 1));
    const std::string log = out.Take();
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);

    EXPECT_FALSE(saved);
    EXPECT_EQ(log.rfind("Scene::SaveToFile: Could not replace " + target + ": ", 0), 0u) << log;
    EXPECT_EQ(CountOccurrences(log, "\n"), 1u);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{ "a.scene" });
    EXPECT_EQ(ReadAll(target), "old\n");
}

// A write that fails half way (here the file-size limit, as a full disk
// would) leaves the old file whole and no new file beside it.
TEST(SceneFileSave, FailedWriteKeepsTheOldFile)
{
    TempDir dir;
    dir.Write("a.scene", "old\n");
    SceneFile::Description big;
    for (int i = 0; i < 2000; ++i)
    {
        big.Add(Keyword::Node, "node" + std::to_string(i));
    }
    // The text must be well above the 4096-byte limit set below, so that the write starts and then
    // fails part of the way.
    ASSERT_GT(SceneFile::Write(big).size(), 8192u);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error that Save can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers the soft limit and leaves the hard one, since an unprivileged process could not raise
    // a hard limit again.
    small.rlim_cur = 4096;
    CaptureOutput out;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_ok = SceneFile::Save(dir.File("a.scene"), big);
    // Lifted before any check runs, because the limit applies to all files the process writes,
    // possibly the test's own output too.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    const std::string log = out.Take();

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(log.rfind("Scene::SaveToFile: Could not write " + dir.File("a.scene") + ": ", 0), 0u) << log;
    EXPECT_EQ(ReadAll(dir.File("a.scene")), "old\n");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{ "a.scene" });
}

// A process locale whose decimal separator is a comma, made with localedef
// into a private directory when the system has none installed.
class SceneFileCommaLocale : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE" })
        {
            if (TryLocale(name))
            {
                return;
            }
        }
        const std::string made = dir.Path() + "/de_DE.UTF-8";
        const std::string command = "localedef -c -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
        // The exit status of localedef is not used, since it can be non-zero for mere warnings
        // while -c still writes the locale. Just a shell that could not be started (-1) or a
        // missing result counts as failure.
        if (std::system(command.c_str()) != -1 && fs::exists(made))
        {
            const char* old = std::getenv("LOCPATH");
            hadLocPath = old != nullptr;
            // Copied into a string because the pointer from getenv may become invalid with the
            // setenv below. hadLocPath separates an unset variable from an empty one.
            oldLocPath = old ? old : "";
            // glibc looks in LOCPATH for a directory named after the locale, which is why the
            // locale was made under exactly the name requested next.
            setenv("LOCPATH", dir.Path().c_str(), 1);
            if (TryLocale("de_DE.UTF-8"))
            {
                return;
            }
        }
        GTEST_SKIP() << "no locale with a decimal comma is installed and localedef could not make one";
    }

    void TearDown() override
    {
        [[maybe_unused]] IgnoreLocaleAllocations ignore;
        if (active)
        {
            std::locale::global(previous);
        }
        if (hadLocPath)
        {
            setenv("LOCPATH", oldLocPath.c_str(), 1);
        }
        else
        {
            unsetenv("LOCPATH");
        }
    }

    // Makes the named locale global if it exists and has a decimal comma. An unknown name makes
    // the std::locale constructor throw, which is turned into false so that SetUp can go on to the
    // next name.
    bool TryLocale(const char* name)
    {
        [[maybe_unused]] IgnoreLocaleAllocations ignore;
        try
        {
            std::locale comma(name);
            if (std::use_facet<std::numpunct<char>>(comma).decimal_point() != ',')
            {
                return false;
            }
            // For a named locale this also sets the C locale, so printf-style functions change
            // along with the streams. The returned old locale is kept for TearDown, and active
            // records that there is one to put back.
            previous = std::locale::global(comma);
            active = true;
            return true;
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    TempDir dir;
    std::locale previous;
    bool active = false;
    bool hadLocPath = false;
    std::string oldLocPath;
};

TEST_F(SceneFileCommaLocale, NumbersStayInTheCLocale)
{
    // The process really writes commas now, in C++ and in C.
    std::ostringstream local;
    local << 0.5;
    EXPECT_EQ(local.str(), "0,5");
    char c[16];
    std::snprintf(c, sizeof(c), "%g", 0.5);
    EXPECT_STREQ(c, "0,5");

    SceneFile::Description d;
    d.Add(Keyword::Camera, "eye");
    d.AddValues(Keyword::Position, 0.5f, -1.25f, 1234.5f);
    d.AddValues(Keyword::Projection, 45, 1.77778f, 0.1f, 1e6f);
    const std::string text = SceneFile::Write(d);
    // Six significant digits are written: 1.77778 fits as it is, while 1000000 needs seven and
    // becomes 1e+06.
    EXPECT_EQ(text, "camera eye\nposition 0.5 -1.25 1234.5\nprojection 45 1.77778 0.1 1e+06\n\n");

    const std::string path = dir.File("comma.scene");
    ASSERT_TRUE(SceneFile::Save(path, d));
    SceneFile::Description read;
    ASSERT_TRUE(SceneFile::Load(path, read));
    ASSERT_EQ(read.statements.size(), 3u);
    EXPECT_FLOAT_EQ(read.statements[1].values[0], 0.5f);
    EXPECT_FLOAT_EQ(read.statements[1].values[1], -1.25f);
    EXPECT_FLOAT_EQ(read.statements[1].values[2], 1234.5f);
    EXPECT_FLOAT_EQ(read.statements[2].values[2], 0.1f);
    EXPECT_FLOAT_EQ(read.statements[2].values[3], 1e6f);

    // A comma written by another program is not a number, nor a separator.
    const auto comma = SceneFile::Parse("node n\nscale 0,5\nposition 1,5 2 3\n", "c.scene");
    ASSERT_EQ(comma.statements.size(), 3u);
    EXPECT_FALSE(comma.statements[1].apply);
    EXPECT_FALSE(comma.statements[2].apply);
    EXPECT_EQ(comma.statements[2].message,
              "Scene::LoadFromFile: c.scene line 3: position has an unreadable number \"1,5\", line ignored.");
}
}
