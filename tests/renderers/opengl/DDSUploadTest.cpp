// LoadDDS against a real context: what reaches the texture and the unpack state
// it leaves behind.
#include "renderers/common/DDSLoader.hpp"
#include "renderers/opengl/DDSUpload.hpp"
#include "renderers/common/DDSFixture.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

using namespace ddsfixture;

namespace
{
// Writes small DDS files to a temporary directory, feeds them to LoadDDS and asks GL what arrived.
// LoadDDS receives no texture name, so it works on whatever is bound: SetUp binds a fresh 2D
// texture on unit 0, and the cube test binds its own. A face argument of 0 selects the 2D target
// and 1 to 6 a cube face. Save turns header and pixel bytes into a path, while Level, Param, State
// and Pixels read the result back. TearDown then checks that no GL error was left behind.
class DDSUpload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(ctx.Ok());
        glGenTextures(1, &tex);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
    }
    void TearDown() override
    {
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        glDeleteTextures(1, &tex);
        // Errors stay latched in GL until they are fetched, so this one check also covers the
        // loads and queries of the test body.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Saving again under the default name replaces the previous file, so a loop over cases must
    // load each file before it saves the next.
    std::string Save(const std::string& bytes, const std::string& name = "t.dds")
    {
        dir.Write(name, bytes);
        return dir.File(name);
    }

    static GLint Level(GLenum target, int level, GLenum pname)
    {
        // The -1 survives if the query raises an error, which keeps a failed query apart from the
        // width of 0 that GL reports for a level that was never specified.
        GLint v = -1;
        glGetTexLevelParameteriv(target, level, pname, &v);
        return v;
    }
    static GLint Param(GLenum target, GLenum pname)
    {
        GLint v = -1;
        glGetTexParameteriv(target, pname, &v);
        return v;
    }
    static GLint State(GLenum pname)
    {
        GLint v = -1;
        glGetIntegerv(pname, &v);
        return v;
    }
    void ExpectUnpackStateReset()
    {
        // These three values are GL's own defaults, so code that uploads afterwards without
        // setting any unpack state reads its rows correctly.
        EXPECT_EQ(State(GL_UNPACK_ROW_LENGTH), 0);
        EXPECT_EQ(State(GL_UNPACK_SWAP_BYTES), 0);
        EXPECT_EQ(State(GL_UNPACK_ALIGNMENT), 4);
    }
    static std::vector<uint8_t> Pixels(int level, GLenum format, size_t bytes)
    {
        std::vector<uint8_t> out(bytes);
        // With the default pack alignment of 4, GL would pad narrow rows and write past the
        // vector. A 2x4 BGR level holds 24 bytes, but with each 6-byte row padded to 8 the last
        // one would end at byte 30.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return out;
    }

    // Declared first, so the context is created before the other members and destroyed after them.
    GLTestContext ctx;
    TempDir dir;
    GLuint tex = 0;
};

// A file that cannot be opened is reported silently as 512x512 and not opaque. A file that is
// opened and refused gives 32x32, opaque and a message, as RefusalsPrintAndUploadNothing checks.
TEST_F(DDSUpload, MissingFileReports512AndPrintsNothing)
{
    int w = 0, h = 0;
    bool opaque = false;
    CaptureOutput err(2);
    EXPECT_FALSE(LoadDDS(dir.File("absent.dds").c_str(), 0, &w, &h, &opaque));
    EXPECT_EQ(err.Take(), "");
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    EXPECT_FALSE(opaque);
}

TEST_F(DDSUpload, CompressedChainLevelsAndMaxLevel)
{
    struct Case
    {
        char digit;
        GLenum internal;
        bool opaque;
        // Byte size of level 0. 256x128 is 64 by 32 blocks of 4x4 texels, or 2048 blocks: 16384
        // bytes at 8 bytes a block, 32768 at 16.
        GLint top;
    };
    const Case cases[] = { { '1', 0x83F1, true, 16384 }, { '3', 0x83F2, false, 32768 }, { '5', 0x83F3, false, 32768 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.digit);
        // Nine levels take the width from 256 down to 1. With 16-byte blocks the chain needs 43728
        // bytes and the expression gives 43754, so no level is cut short; the 8-byte case just has
        // bytes to spare.
        const std::string path = Save(File(WithMips(Compressed(c.digit, 256, 128), 9), 2 * 16384 * 4 / 3 + 64));
        int w = 0, h = 0;
        // Starts as the opposite of the expected value, so the check passes only if LoadDDS writes
        // the flag.
        bool opaque = !c.opaque;
        ASSERT_TRUE(LoadDDS(path.c_str(), 0, &w, &h, &opaque));
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 128);
        EXPECT_EQ(opaque, c.opaque);
        EXPECT_EQ(Param(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 8);
        const GLint minBlock = c.digit == '1' ? 8 : 16;
        GLint expectedSize = c.top;
        for (int level = 0; level < 9; ++level)
        {
            SCOPED_TRACE(level);
            // The height reaches 1 at level 7, one level before the width, and has to stay there
            // instead of becoming 0.
            EXPECT_EQ(Level(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), std::max(256 >> level, 1));
            EXPECT_EQ(Level(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT), std::max(128 >> level, 1));
            EXPECT_EQ(Level(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT), static_cast<GLint>(c.internal));
            EXPECT_EQ(Level(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), expectedSize);
            // Each level has a quarter of the blocks until one block is left, and a level cannot
            // be smaller than that. With 16-byte blocks the sizes run 32768, 8192, 2048, 512, 128,
            // 32, then 16 for the last three.
            expectedSize = std::max(expectedSize / 4, minBlock);
        }
        ExpectUnpackStateReset();
    }
}

TEST_F(DDSUpload, OneLevelWithoutMipCountFlag)
{
    Header h = BGRA8(4, 4);
    // The count is set straight on the header, without WithMips, and the file does hold bytes for
    // three levels (64, 16 and 4). Running out of data therefore cannot be why only one level is
    // loaded.
    h.mipCount = 3;
    const std::string path = Save(File(h, 64 + 16 + 4));
    int w = 0, hh = 0;
    bool opaque = true;
    ASSERT_TRUE(LoadDDS(path.c_str(), 0, &w, &hh, &opaque));
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 0);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 0);
}

TEST_F(DDSUpload, ZeroMipCountLoadsTopLevelWithLinearMinification)
{
    // Set to something other than GL_LINEAR and other than GL's default, so the value read back
    // has to come from LoadDDS.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    const std::string path = Save(File(WithMips(BGRA8(2, 2), 0), 16));
    int w = 0, h = 0;
    bool opaque = true;
    ASSERT_TRUE(LoadDDS(path.c_str(), 0, &w, &h, &opaque));
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 0);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 2);
}

TEST_F(DDSUpload, ShortLowerLevelStopsTheChain)
{
    // 4x4 and 2x2 whole, the 1x1 level missing a byte.
    const std::string path = Save(File(WithMips(BGRA8(4, 4), 3), 64 + 16 + 3));
    int w = 0, h = 0;
    bool opaque = true;
    ASSERT_TRUE(LoadDDS(path.c_str(), 0, &w, &h, &opaque));
    // The load still succeeds, with level 1 as the last whole one. The maximum has to come down
    // with it, because a texture whose range includes an unspecified level is incomplete under a
    // mipmapping filter.
    EXPECT_EQ(Param(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 1);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 2);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH), 0);
}

// Narrow 24-bit levels of a non-square image: rows are not 4-byte multiples,
// and each level's row length is its own width.
TEST_F(DDSUpload, UncompressedLevelsArriveByteExact)
{
    // The three levels take 24, 6 and 3 bytes, packed without row padding.
    const size_t sizes[3] = { 2 * 4 * 3, 1 * 2 * 3, 1 * 1 * 3 };
    const std::string file = File(WithMips(BGR8(2, 4), 3), sizes[0] + sizes[1] + sizes[2], 7);
    const std::string path = Save(file);
    int w = 0, h = 0;
    bool opaque = false;
    // The uploads use their own alignment and put the caller's back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    ASSERT_TRUE(LoadDDS(path.c_str(), 0, &w, &h, &opaque));
    EXPECT_EQ(State(GL_UNPACK_ALIGNMENT), 8);
    // Back to GL's default, which ExpectUnpackStateReset requires at the end of the test.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_TRUE(opaque);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB8);
    // Pixel data starts after the 4-byte magic and the 124-byte header. The levels then begin at
    // offsets 128, 152 and 158, and the data ends at 161.
    size_t offset = 128;
    for (int level = 0; level < 3; ++level)
    {
        SCOPED_TRACE(level);
        const std::vector<uint8_t> expected(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                            file.begin() + static_cast<std::ptrdiff_t>(offset + sizes[level]));
        // Reading back as BGR keeps the file's byte order, so the level can be compared with a
        // plain slice of the file.
        EXPECT_EQ(Pixels(level, GL_BGR, sizes[level]), expected);
        offset += sizes[level];
    }
    ExpectUnpackStateReset();
}

TEST_F(DDSUpload, PixelFormatsReadBack)
{
    struct Case
    {
        const char* name;
        Header header;
        std::string data;
        GLenum internal;
        bool opaque;
        std::vector<uint8_t> rgba; // first texel(s) read back as RGBA8
    };
    // Entries are stored blue, green, red, alpha. Index 255 has its own colour and the other 255
    // entries share one, so a lookup that misses the end of the table shows up.
    std::string palette;
    for (int i = 0; i < 256; ++i)
    {
        const uint8_t entry[4] = { static_cast<uint8_t>(i == 255 ? 200 : 10), static_cast<uint8_t>(i == 255 ? 150 : 20),
                                   static_cast<uint8_t>(i == 255 ? 100 : 30), static_cast<uint8_t>(i == 255 ? 50 : 40) };
        palette.append(reinterpret_cast<const char*>(entry), 4);
    }
    // The lengths are passed explicitly because several of these strings contain zero bytes, where
    // a plain C string would end. In the expected texels, formats without alpha read back as 255.
    const Case cases[] = {
        { "BGRA8", BGRA8(1, 1), std::string("\x01\x02\x03\x04", 4), GL_RGBA8, false, { 3, 2, 1, 4 } },
        { "BGR8", BGR8(1, 1), std::string("\x01\x02\x03", 3), GL_RGB8, true, { 3, 2, 1, 255 } },
        // 16-bit words are little-endian: 00 F8 is 0xF800, pure red; 1F 00 is 0x001F, pure blue.
        { "BGR565", BGR565(1, 2), std::string("\x00\xF8\x1F\x00", 4), GL_RGB5, true,
          { 255, 0, 0, 255, 0, 0, 255, 255 } },
        // 00 FC is 0xFC00, the alpha bit and full red; 1F 80 the alpha bit and
        // full blue; 1F 00 blue without the alpha bit; E0 83 opaque green.
        { "BGR5A1", BGR5A1(1, 4), std::string("\x00\xFC\x1F\x80\x1F\x00\xE0\x83", 8), GL_RGB5_A1, false,
          { 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0, 255 } },
        // Index 0 takes the first palette entry, index 255 the last; alpha is dropped.
        { "Index8", Index8(2, 1), palette + std::string("\x00\xFF", 2), GL_RGB8, true,
          { 30, 20, 10, 255, 100, 150, 200, 255 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = Save(HeaderBytes(c.header) + c.data);
        int w = 0, h = 0;
        bool opaque = !c.opaque;
        ASSERT_TRUE(LoadDDS(path.c_str(), 0, &w, &h, &opaque));
        EXPECT_EQ(opaque, c.opaque);
        EXPECT_EQ(Level(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), static_cast<GLint>(c.internal));
        const std::vector<uint8_t> all = Pixels(0, GL_RGBA, static_cast<size_t>(w * h * 4));
        EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.rgba.size())), c.rgba);
        ExpectUnpackStateReset();
    }
}

TEST_F(DDSUpload, CubeFacesGoToTheirTargets)
{
    // With texture 0 bound to the 2D target, a parameter written there by mistake lands on the
    // default texture, where the check below looks for it.
    glBindTexture(GL_TEXTURE_2D, 0);
    // Slot 0 is a filler, so that the face numbers 1 to 6 index the array directly.
    const GLenum faces[7] = { 0,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_X,
                              GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                              GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                              GL_TEXTURE_CUBE_MAP_NEGATIVE_Z };
    for (int face = 1; face <= 6; ++face)
    {
        SCOPED_TRACE(face);
        GLuint cube = 0;
        // A new cube for each face: the other five must still report width 0, which faces left
        // over from an earlier round would spoil.
        glGenTextures(1, &cube);
        glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
        const std::string path = Save(File(WithMips(BGRA8(2, 2), 2), 16 + 4));
        int w = 0, h = 0;
        bool opaque = true;
        ASSERT_TRUE(LoadDDS(path.c_str(), face, &w, &h, &opaque));
        for (int other = 1; other <= 6; ++other)
        {
            EXPECT_EQ(Level(faces[other], 0, GL_TEXTURE_WIDTH), other == face ? 2 : 0) << other;
        }
        EXPECT_EQ(Param(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL), 1);
        // 1000 is GL's initial value for this parameter.
        EXPECT_EQ(Param(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 1000) << "2D target untouched";
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        glDeleteTextures(1, &cube);
    }
}

TEST_F(DDSUpload, RefusalsPrintAndUploadNothing)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int face;
        const char* message;
    };
    Header noCaps = BGRA8(4, 4);
    // Replaces the whole flag word, so only the pixel format bit remains.
    noCaps.flags = PIXELFORMAT;
    Header dxt2 = Compressed('1', 4, 4);
    dxt2.fourCC = FourCC('D', 'X', 'T', '2');
    // The "too large" row is 2^30 texels of 4 bytes, 2^32 bytes in all. A 32-bit product would
    // wrap to 0 and seem to fit into the 64 bytes supplied. The last row asks for face 7, one past
    // the cube's six.
    const Case cases[] = {
        { "no caps", File(noCaps, 64), 0, " doesn't have pixelformat or caps." },
        { "DXT2", File(dxt2, 64), 0, " has unknown pixel format." },
        { "truncated", File(BGRA8(4, 4), 10), 0, " has an invalid header." },
        { "too large", File(BGRA8(1u << 30, 1), 64), 0, " has an invalid header." },
        { "face out of range", File(BGRA8(4, 4), 64), 7, " has an invalid header." },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = Save(c.bytes);
        int w = 0, h = 0;
        bool opaque = false;
        CaptureOutput err(2);
        EXPECT_FALSE(LoadDDS(path.c_str(), c.face, &w, &h, &opaque));
        EXPECT_EQ(err.Take(), "Error! Texture " + path + c.message + "\n");
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 32);
        EXPECT_TRUE(opaque);
        // The cases share one texture, which starts without levels and with the default maximum,
        // so an upload or a parameter change made by one refusal would also fail the cases after
        // it.
        EXPECT_EQ(Level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
        EXPECT_EQ(Param(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 1000);
    }
}
}
