// The atlas description reader, without GL.
#include "renderers/opengl/TextureImpl.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// Each case starts from a 512x256 image with scale 1 and offset 0, so a field the reader skips
// shows up as its starting value. The expected columns therefore check what was left alone as well
// as what was written.
TEST(AtlasDescription, FindsTheNamedRectangle)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string look;
        bool found;
        int width, height;
        float sx, sy, ox, oy;
    };
    // For "ship" the scale is 64/512 = 0.125 and 32/256 = 0.125, and the offset is 128/512 = 0.25
    // and 64/256 = 0.25. The second "ship" line would give a width of 1, so it shows a reader that
    // runs on past the first match.
    const std::string example = "<Atlas>\n"
                                "  <Image Name=\"other\" XPos=\"0\" YPos=\"0\" Width=\"8\" Height=\"8\"/>\n"
                                "  <Image Name=\"ship\" XPos=\"128\" YPos=\"64\" Width=\"64\" Height=\"32\"/>\n"
                                "  <Image Name=\"ship\" XPos=\"1\" YPos=\"1\" Width=\"1\" Height=\"1\"/>\n"
                                "</Atlas>\n";
    // Keys act in the order they stand on the line. With Width first, the divisor has already
    // become 64, so 128/64 = 2. With a zero width the scale is 0/512 = 0, and the later XPos
    // leaves the offset at 0 instead of dividing by zero.
    const Case cases[] = {
        { "worked example, first matching line only", example, "ship", true, 64, 32, 0.125f, 0.125f, 0.25f, 0.25f },
        { "exact names only", example, "Ship", false, 512, 256, 1, 1, 0, 0 },
        // XPos after Width is divided by the sub-image width.
        { "width before position", "<Image Name=\"s\" Width=\"64\" XPos=\"128\" Height=\"32\" YPos=\"64\"/>", "s",
          true, 64, 32, 0.125f, 0.125f, 2.0f, 2.0f },
        { "keys before the name are not read", "<Image Name=\"t\" XPos=\"128\" Alias Name=\"s\" Width=\"64\"/>", "s", true, 64, 256,
          0.125f, 1, 0, 0 },
        { "lines without the marker are skipped", "<Image name=\"s\" XPos=\"1\"/>\n<Other Name=\"s\"/>", "s", false,
          512, 256, 1, 1, 0, 0 },
        { "key as the last token is skipped", "<Image Name=\"s\" XPos=\"128\" Width=", "s", true, 512, 256, 1, 1,
          0.25f, 0 },
        { "non-numbers leave the field", "<Image Name=\"s\" XPos=\"abc\" Width=\" 64px\" Height=\"\"/>", "s", true, 64,
          256, 0.125f, 1, 0, 0 },
        { "out-of-range numbers leave the field", "<Image Name=\"s\" XPos=\"99999999999\" YPos=\"-64\"/>", "s", true,
          512, 256, 1, 1, 0, -0.25f },
        // The name itself holds a key word: its value token is no number.
        { "name holding a key word", "<Image Name=\"Width\" XPos=\"64\" Height=\"128\"/>", "Width", true, 512, 128, 1,
          0.5f, 0.125f, 0 },
        { "zero width", "<Image Name=\"s\" Width=\"0\" XPos=\"5\"/>", "s", true, 0, 256, 0, 1, 0, 0 },
        { "empty description", "", "s", false, 512, 256, 1, 1, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        // These are in-out arguments: they go in as the size of the whole image and come back as
        // the size of the sub-image.
        int width = 512;
        int height = 256;
        Vec4 so(1, 1, 0, 0);
        EXPECT_EQ(FindAtlasSubImage(in, c.look, width, height, so), c.found);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_FLOAT_EQ(so.x, c.sx);
        EXPECT_FLOAT_EQ(so.y, c.sy);
        EXPECT_FLOAT_EQ(so.z, c.ox);
        EXPECT_FLOAT_EQ(so.w, c.oy);
    }
}
}
