// Textures on a driver without anisotropic filtering (the test environment
// hides the extension): one warning per process, however many textures ask.
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "renderers/opengl/TextureTestSupport.hpp"

using namespace texturetest;

namespace
{
const auto* const environment = ::testing::AddGlobalTestEnvironment(new RendererEnvironment(1));

TEST(TexturesWithoutAnisotropy, WarnOnceAndStillLoad)
{
    ASSERT_EQ(RendererEnvironment::openResult, 0);
    ASSERT_FALSE(IsExtensionSupported("GL_EXT_texture_filter_anisotropic"));

    TempDir dir;
    const char* const warning = "Asked for anisotropic texture filtering, but the driver doesn't support it.\n";
    struct Case
    {
        const char* name;
        int filter;
        std::string log;
    };
    // The order matters. The plain linear texture logs nothing and leaves the warning unspent, the
    // first anisotropic request prints it, and the two after it stay silent. Moving a case means
    // moving the expected text too.
    const Case cases[] = {
        { "linear.png", 1, "" },
        { "aniso8.png", 2, warning },
        { "aniso16.png", 3, "" },
        { "aniso8-again.png", 2, "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case has its own file name, because a repeated path would be answered from the
        // texture cache and would not test a fresh load.
        const std::string path = WritePng(dir, c.name, 4, 4, 3, { 1, 2, 3 });
        CaptureOutput out;
        TextureImpl tex(path.c_str(), true, true, 0, c.filter);
        EXPECT_EQ(out.Take(), c.log);
        EXPECT_NE(tex.GetID(), 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}
}
