// The BMFont description readers, text and binary, over bytes made here.
#include "renderers/opengl/Glyphor.hpp"

#include "renderers/opengl/BMFontFixture.hpp"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Runs the reader over the bytes and returns what it printed, which is how these tests see its
// errors. Fields of out the reader doesn't write keep the caller's values, and "font.fnt" is the
// name the expected messages carry.
std::string Read(const std::string& bytes, Glyphor::Description& out)
{
    CaptureOutput cap;
    // The size comes from the string, not from a terminator, so zero bytes inside binary input
    // count as data.
    Glyphor::ReadDescription(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "font.fnt", out);
    return cap.Take();
}

// A description whose every field is 7, so that a field a reader must leave
// alone is told apart from one it zeroed.
Glyphor::Description Sevens()
{
    Glyphor::Description d;
    d.spacing[0] = d.spacing[1] = 7;
    for (int& p : d.padding)
    {
        p = 7;
    }
    d.lineHeight = d.base = 7;
    for (Glyphor::Glyph& g : d.glyphs)
    {
        g.x = g.y = g.width = g.height = g.xoffset = g.yoffset = g.xadvance = 7;
    }
    return d;
}

// Uses EXPECT rather than ASSERT, so one wrong field doesn't hide the others. Failures point at
// this helper, so looping callers add a SCOPED_TRACE to name their case.
void ExpectGlyph(const Glyphor::Glyph& g, float x, float y, float w, float h, float xo, float yo, float xa)
{
    EXPECT_FLOAT_EQ(g.x, x);
    EXPECT_FLOAT_EQ(g.y, y);
    EXPECT_FLOAT_EQ(g.width, w);
    EXPECT_FLOAT_EQ(g.height, h);
    EXPECT_FLOAT_EQ(g.xoffset, xo);
    EXPECT_FLOAT_EQ(g.yoffset, yo);
    EXPECT_FLOAT_EQ(g.xadvance, xa);
}
}

// Starts from a default Description instead of Sevens(), so the closing check on glyph 0 also
// relies on a new table holding zeros.
TEST(GlyphorTextReader, ReadsTheFixture)
{
    Glyphor::Description d;
    EXPECT_EQ(Read(TextFontFixture(), d), "");
    EXPECT_EQ(d.padding[0], 1);
    EXPECT_EQ(d.padding[1], 2);
    EXPECT_EQ(d.padding[2], 3);
    EXPECT_EQ(d.padding[3], 4);
    EXPECT_EQ(d.spacing[0], 1);
    EXPECT_EQ(d.spacing[1], 1);
    EXPECT_EQ(d.lineHeight, 32);
    EXPECT_EQ(d.base, 26);
    ExpectGlyph(d.glyphs[72], 2, 4, 10, 12, 1, 3, 11);
    ExpectGlyph(d.glyphs[105], 16, 0, 4, 14, -1, 2, 5);
    // The width of 7.5 shows that glyph fields keep fractions.
    ExpectGlyph(d.glyphs[97], 24, 8, 7.5f, 9, 0, 6, 8);
    // The page line ("page id=0") is not a char line.
    ExpectGlyph(d.glyphs[0], 0, 0, 0, 0, 0, 0, 0);
}

TEST(GlyphorTextReader, ByteOrderMarkAndCRLF)
{
    std::string crlf;
    for (char c : TextFontFixture())
    {
        if (c == '\n')
        {
            // The carriage return goes in ahead of the newline, turning each "\n" of the fixture
            // into "\r\n".
            crlf += '\r';
        }
        crlf += c;
    }
    Glyphor::Description d;
    // The three mark bytes stand before the first word, and the text form must still be recognised
    // behind them.
    EXPECT_EQ(Read("\xEF\xBB\xBF" + crlf, d), "");
    EXPECT_EQ(d.lineHeight, 32);
    EXPECT_EQ(d.base, 26);
    ExpectGlyph(d.glyphs[105], 16, 0, 4, 14, -1, 2, 5);
}

TEST(GlyphorTextReader, FirstWordPicksTheForm)
{
    Glyphor::Description d = Sevens();
    const std::string out = Read("common lineHeight=32 base=26\n", d);
    EXPECT_NE(out.find("font.fnt does not contain a valid BMFont header!"), std::string::npos) << out;
    // The line holds a readable lineHeight of 32, so a 7 here means the input was refused before
    // its fields were parsed.
    EXPECT_EQ(d.lineHeight, 7);
}

// Small numbers sit as single characters at fixed places of their tokens.
TEST(GlyphorTextReader, DigitPositions)
{
    // Both strings are the rest of a line after its keyword. A 7 among the expected numbers means
    // the reader must leave that field as Sevens() set it.
    struct Case
    {
        const char* info;
        const char* common;
        int padding[4];
        int spacing[2];
        int lineHeight;
        int base;
    };
    // The padding digits sit at offsets 8, 10, 12 and 14 of the token. In "padding=10,0,0,0" those
    // hold '1' and three commas, hence 1, 7, 7, 7. lineHeight and base take up to two digits, and
    // a non-digit is passed over: "4x" gives 4, not 40, and "x2" gives 2.
    const Case cases[] = {
        { "padding=1,2,3,4 spacing=1,1", "lineHeight=32 base=26", { 1, 2, 3, 4 }, { 1, 1 }, 32, 26 },
        // Each value is one character: 10 reads as 1, and a comma where a
        // digit should be counts as no digit.
        { "padding=10,0,0,0 spacing=2,3", "lineHeight=8 base=5", { 1, 7, 7, 7 }, { 2, 3 }, 8, 5 },
        // Positions past a short token's end are no digit either.
        { "padding=1,2 spacing=", "lineHeight= base=", { 1, 2, 7, 7 }, { 7, 7 }, 7, 7 },
        // Only the first matching key of a token counts; others are ignored.
        { "size=16 aa=1", "scaleW=256 scaleH=256 pages=1", { 7, 7, 7, 7 }, { 7, 7 }, 7, 7 },
        { "padding=x,y,z,w spacing=9,9", "lineHeight=4x base=x2", { 7, 7, 7, 7 }, { 9, 9 }, 4, 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.info) + " / " + c.common);
        Glyphor::Description d = Sevens();
        // "info" has to come first, because the first word decides whether the input is taken as
        // text at all.
        Read(std::string("info ") + c.info + "\ncommon " + c.common + "\n", d);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(d.padding[i], c.padding[i]) << "padding " << i;
        }
        EXPECT_EQ(d.spacing[0], c.spacing[0]);
        EXPECT_EQ(d.spacing[1], c.spacing[1]);
        EXPECT_EQ(d.lineHeight, c.lineHeight);
        EXPECT_EQ(d.base, c.base);
    }
}

TEST(GlyphorTextReader, CharLineEdgeCases)
{
    struct Case
    {
        const char* line;
        bool tooHigh;       // logs the too-high assertion
        int id;             // glyph to inspect
        Glyphor::Glyph expect;
    };
    const Glyphor::Glyph untouched{ 7, 7, 7, 7, 7, 7, 7 };
    // For a rejected id, the inspected glyph is the one a careless conversion would hit: 256 and
    // 300 wrap to 0 and 44, -1 has 255 as its low byte, as does a number clamped to the largest
    // integer, and "abc" parses as 0.
    const Case cases[] = {
        { "char id=65 x=1 y=2 width=3 height=4 xoffset=-5 yoffset=6 xadvance=8", false, 65, { 1, 2, 3, 4, -5, 6, 8 } },
        // Missing keys leave their fields alone; an unreadable value too.
        { "char id=65 width=3", false, 65, { 7, 7, 3, 7, 7, 7, 7 } },
        { "char id=65 x=abc y=4 xadvance=", false, 65, { 7, 4, 7, 7, 7, 7, 7 } },
        { "char id=65 x=nan y=inf", false, 65, untouched },
        { "char id=0 x=1", false, 0, { 1, 7, 7, 7, 7, 7, 7 } },
        { "char id=255 x=1", false, 255, { 1, 7, 7, 7, 7, 7, 7 } },
        // Ids outside the table change nothing; 256 and more also log.
        { "char id=256 x=1", true, 0, untouched },
        { "char id=300 x=1", true, 44, untouched },
        { "char id=99999999999999999999999 x=1", true, 255, untouched },
        { "char id=-1 x=1", false, 255, untouched },
        { "char id=abc x=1", false, 0, untouched },
        { "char x=1 y=1", false, 0, untouched },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        Glyphor::Description d = Sevens();
        const std::string out = Read(std::string("info\ncommon\npage\nchars\n") + c.line + "\n", d);
        // Compares two booleans, so a case fails both when the assertion is missing and when it
        // shows up uninvited.
        EXPECT_EQ(out.find("Assertion failed: Too high glyph id.") != std::string::npos, c.tooHigh) << out;
        const Glyphor::Glyph& g = d.glyphs[c.id];
        ExpectGlyph(g, c.expect.x, c.expect.y, c.expect.width, c.expect.height, c.expect.xoffset, c.expect.yoffset,
                    c.expect.xadvance);
        // Where the case isn't aimed at glyph 65, that entry must still be all sevens, so a write
        // that strayed there is caught.
        if (c.tooHigh || c.id != 65)
        {
            ExpectGlyph(d.glyphs[65], 7, 7, 7, 7, 7, 7, 7);
        }
    }
}

namespace
{
// Shared by several tests. EveryTruncation counts back from the end, so the last block must stay a
// chars block with exactly one record.
BMFontBinary ValidBinary()
{
    BMFontBinary f;
    f.Block(1, BMFontBinary::Info(1, 2, 3, 4, 5, 6) + "Face\0")
        .Block(2, BMFontBinary::Common(32, 26))
        .Block(3, std::string("font.png\0", 9))
        // Kerning before the chars block does not stop the reader.
        .Block(5, std::string(10, '\x01'))
        .Block(4, BMFontBinary::Char(72, 2, 4, 10, 12, 1, 3, 11) + BMFontBinary::Char(105, 16, 0, 4, 14, -1, -2, 5) +
                      BMFontBinary::Char(1000, 1, 1, 1, 1, 1, 1, 1))
        // Nothing after the chars block is read.
        .Block(4, BMFontBinary::Char(72, 9, 9, 9, 9, 9, 9, 9));
    return f;
}
}

TEST(GlyphorBinaryReader, ReadsAValidFile)
{
    Glyphor::Description d;
    EXPECT_EQ(Read(ValidBinary().bytes, d), "");
    EXPECT_EQ(d.padding[0], 1);
    EXPECT_EQ(d.padding[1], 2);
    EXPECT_EQ(d.padding[2], 3);
    EXPECT_EQ(d.padding[3], 4);
    EXPECT_EQ(d.spacing[0], 5);
    EXPECT_EQ(d.spacing[1], 6);
    EXPECT_EQ(d.lineHeight, 32);
    EXPECT_EQ(d.base, 26);
    ExpectGlyph(d.glyphs[72], 2, 4, 10, 12, 1, 3, 11);
    ExpectGlyph(d.glyphs[105], 16, 0, 4, 14, -1, -2, 5);
    // 1000 % 256 is 232, the entry this record would land in if its id were cut to a byte.
    ExpectGlyph(d.glyphs[1000 % 256], 0, 0, 0, 0, 0, 0, 0);
}

TEST(GlyphorBinaryReader, DamagedFiles)
{
    const std::string corrupted = "Glyphor: Corrupted binary meta data file font.fnt";
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string log;    // expected in the output ("" for silence)
        int lineHeight;     // after reading; 7 when untouched
        int base;
        int padding[4];
        float glyph72x;     // 7 when the chars block was not read
    };
    // One record is 20 bytes, the figure the sizes below play on: 21 claims one byte more than is
    // there, and nine extra bytes make no second record.
    const std::string chars72 = BMFontBinary::Char(72, 2, 4, 10, 12, 1, 3, 11);
    const std::string common = BMFontBinary::Common(32, 26);
    // The short blocks end in mid-field. Nine info bytes reach only the first two paddings, at
    // offsets 7 and 8, giving 9 and 8. Three common bytes hold 0x20 0x00, low byte first, for 32,
    // but just half of base, which stays 7.
    const Case cases[] = {
        { "wrong version", "BMF\2" + ValidBinary().bytes.substr(4), "font.fnt does not contain a valid BMFont header!",
          7, 7, { 7, 7, 7, 7 }, 7 },
        { "negative size keeps what came before", BMFontBinary().Block(2, common).Header(4, -20).Raw(chars72).bytes,
          corrupted, 32, 26, { 7, 7, 7, 7 }, 7 },
        { "size past the end", BMFontBinary().Block(2, common).Header(4, 21).Raw(chars72).bytes, corrupted, 32, 26,
          { 7, 7, 7, 7 }, 7 },
        { "huge size", BMFontBinary().Header(4, 0x7FFFFFFF).Raw(chars72).bytes, corrupted, 7, 7, { 7, 7, 7, 7 }, 7 },
        { "short info block",
          BMFontBinary().Block(1, std::string("\0\0\0\0\0\0\0\x09\x08", 9)).Block(4, chars72).bytes, "", 7, 7,
          { 9, 8, 7, 7 }, 2 },
        { "short common block", BMFontBinary().Block(2, std::string("\x20\0\x1A", 3)).Block(4, chars72).bytes, "", 32,
          7, { 7, 7, 7, 7 }, 2 },
        { "empty blocks", BMFontBinary().Block(1, "").Block(2, "").Block(4, "").bytes, "", 7, 7, { 7, 7, 7, 7 }, 7 },
        { "chars not a multiple of 20", BMFontBinary().Block(4, chars72 + "123456789").bytes, "", 7, 7,
          { 7, 7, 7, 7 }, 2 },
        { "unknown block is skipped", BMFontBinary().Block(9, "xyz").Block(4, chars72).bytes,
          "Assertion failed: Glyphor: Corrupted binary meta data file or a bug in reader!", 7, 7, { 7, 7, 7, 7 }, 2 },
        { "partial block header at the end", BMFontBinary().Block(2, common).Raw("\x04\x14\x00").bytes, "", 32, 26,
          { 7, 7, 7, 7 }, 7 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Glyphor::Description d = Sevens();
        const std::string out = Read(c.bytes, d);
        // Silence needs its own branch: searching for an empty string succeeds in any output, so
        // find() would pass whatever was logged.
        if (c.log.empty())
        {
            EXPECT_EQ(out, "");
        }
        else
        {
            EXPECT_NE(out.find(c.log), std::string::npos) << out;
        }
        EXPECT_EQ(d.lineHeight, c.lineHeight);
        EXPECT_EQ(d.base, c.base);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(d.padding[i], c.padding[i]) << "padding " << i;
        }
        EXPECT_FLOAT_EQ(d.glyphs[72].x, c.glyph72x);
    }
}

TEST(GlyphorBinaryReader, MoreThan256RecordsKeepTheTable)
{
    std::string records;
    for (uint32_t id = 0; id < 300; ++id)
    {
        // x repeats the id, so an entry shows which record filled it.
        records += BMFontBinary::Char(id, static_cast<int>(id), 1, 2, 3, 4, 5, 6);
    }
    Glyphor::Description d;
    const std::string out = Read(BMFontBinary().Block(4, records).bytes, d);
    // Of the 300 records 44 don't fit, yet the message is expected once, not once per record.
    EXPECT_EQ(CountOccurrences(out, "Too many glyphs."), 1u) << out;
    // Would be 256 if the record after the last valid one had wrapped round to the start.
    EXPECT_FLOAT_EQ(d.glyphs[0].x, 0);
    EXPECT_FLOAT_EQ(d.glyphs[255].x, 255);
    EXPECT_FLOAT_EQ(d.glyphs[255].xadvance, 6);
}

// Every prefix of a valid file reads without fault; the glyphs appear only
// once the whole chars block is there.
TEST(GlyphorBinaryReader, EveryTruncation)
{
    const std::string full = ValidBinary().bytes;
    // Takes off the second chars block, a 5-byte header and one 20-byte record, which leaves the
    // offset just past the first one.
    const size_t charsEnd = full.size() - (5 + 20);
    // Stops short of the full length, which ReadsAValidFile covers.
    for (size_t n = 0; n < full.size(); ++n)
    {
        Glyphor::Description d;
        const std::string out = Read(full.substr(0, n), d);
        // Checks both directions: glyph 72 must not appear before its block is complete, and must
        // be there from then on. ASSERT ends the loop at the first bad length.
        ASSERT_EQ(d.glyphs[72].x == 2, n >= charsEnd) << "length " << n << ": " << out;
        // The header takes four bytes, "BMF" and a version, so shorter prefixes, the empty one
        // included, must be reported as invalid.
        if (n < 4)
        {
            EXPECT_NE(out.find("does not contain a valid BMFont header!"), std::string::npos);
        }
    }
}
