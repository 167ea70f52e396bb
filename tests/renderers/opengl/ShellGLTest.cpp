// The renderer in host-context mode over a headless context: start-up state,
// pipeline-state modes, the back-buffer target, error reporting, extension
// matching, debug groups, statistics and focus events.
#include "support/AssetDir.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Width and height differ, so a viewport or size check fails if the two are ever swapped.
const int contextWidth = 64;
const int contextHeight = 48;

// The context is built on the first call and reused by each later one. GL queries in the tests
// rely on SetUpTestSuite having made that first call.
GLTestContext& Context()
{
    static GLTestContext context(contextWidth, contextHeight);
    return context;
}

// What the suite's start-up printed.
std::string openLog;
// What binding the back buffer printed while the renderer's size was still 0 by 0.
std::string zeroSizeLog;
// Starts at -1, so if start-up never gets as far as OpenWindow, the later check for 0 fails.
int openResult = -1;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Captures standard output for each test; a fault line that the test did not
// take and check itself fails the test.
class ShellGL : public ::testing::Test
{
protected:
    // Runs once, before the first test, and all tests then share the one renderer and its GL
    // state. The order is fixed: colour, then open, then a bind at size zero, then the real size.
    // The output is kept in globals because it is checked later, in OpenWindowInTheHostContext.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(Context().Ok());
        Renderer* renderer = CreateRenderer(TestAssetDir());
        // A colour set before the window opens takes effect when it does.
        renderer->SetClearColor(0.25f, 0.5f, 0.75f);
        {
            // Each capture has a block of its own, so it is destroyed before the next one starts
            // and the two logs stay apart.
            CaptureOutput capture;
            // Host-context mode keeps a zero size as it is.
            openResult = renderer->OpenWindow(0, 0, false, 1, false);
            openLog = capture.Take();
        }
        {
            CaptureOutput capture;
            // Has to come before Resize: only while the back buffer is 0 by 0 does this bind print
            // the warning that zeroSizeLog is checked for.
            GetGfxDevice().SetRenderTarget(nullptr, 0);
            zeroSizeLog = capture.Take();
        }
        // From here on the renderer's size is that of the context, 64 by 48, which the viewport
        // checks after a back-buffer bind expect.
        renderer->Resize(contextWidth, contextHeight);
    }

    void SetUp() override { capture.reset(new CaptureOutput); }

    // Sees only what is left in the capture. A test that provokes a fault on purpose must remove
    // its text with TakeLog first, or it fails here.
    void TearDown() override
    {
        const std::string rest = capture->Take();
        EXPECT_FALSE(Contains(rest, "Assertion failed:")) << rest;
        EXPECT_FALSE(Contains(rest, "caused an OpenGL error")) << rest;
    }

    // Output so far; capturing goes on.
    std::string TakeLog()
    {
        std::string out = capture->Take();
        // The new capture is constructed before reset destroys the old one, so CaptureOutput has
        // to allow a second object once Take has been called on the first.
        capture.reset(new CaptureOutput);
        return out;
    }

    std::unique_ptr<CaptureOutput> capture;
};

// Only for states with a single value: glGetIntegerv writes as many values as the state has, so
// GL_VIEWPORT, with four, would run past the variable. If the query fails, the result stays 0.
GLint Integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The count must be at least the number of values GL writes for this name, such as 4 for
// GL_VIEWPORT, or the query writes past the end of the vector.
std::vector<GLint> Integers(GLenum name, int count)
{
    std::vector<GLint> values(static_cast<size_t>(count), 0);
    glGetIntegerv(name, values.data());
    return values;
}
}

// Checks state left by SetUpTestSuite, so it has to run before tests that change it. The next
// test, for example, sets the clear colour to red, and the 0.25, 0.5, 0.75 expected here would be
// gone.
TEST_F(ShellGL, OpenWindowInTheHostContext)
{
    EXPECT_EQ(openResult, 0);
    EXPECT_TRUE(Contains(openLog, "Created OpenGL " + std::to_string(Integer(GL_MAJOR_VERSION)) + "." +
                                      std::to_string(Integer(GL_MINOR_VERSION)) + " context\n"))
        << openLog;
    EXPECT_TRUE(Contains(openLog, std::string("Renderer: ") + reinterpret_cast<const char*>(glGetString(GL_RENDERER)) +
                                      "\n"))
        << openLog;
    EXPECT_FALSE(Contains(openLog, "Invalid width")) << openLog;
    EXPECT_FALSE(Contains(openLog, "OpenGL error")) << openLog;
    EXPECT_EQ(zeroSizeLog, "Warning: Backbuffer size is 0.\n");

    RendererImpl* renderer = GetRendererImpl();
    EXPECT_TRUE(renderer->IsOpen());
    EXPECT_FALSE(renderer->OwnsWindow());
    EXPECT_EQ(sdlWindow, nullptr);
    // The host's framebuffer stands in for the back buffer. Its name need not be 0, so code that
    // returns to the back buffer binds defaultFramebuffer.
    EXPECT_EQ(defaultFramebuffer, Context().Framebuffer());
    EXPECT_EQ(renderer->GetWidth(), contextWidth);
    EXPECT_EQ(renderer->GetHeight(), contextHeight);

    const struct
    {
        const char* name;
        GLenum cap;
        bool enabled;
    } states[] = {
        { "GL_FRAMEBUFFER_SRGB", GL_FRAMEBUFFER_SRGB, true },
        { "GL_TEXTURE_CUBE_MAP_SEAMLESS", GL_TEXTURE_CUBE_MAP_SEAMLESS, true },
        { "GL_CULL_FACE", GL_CULL_FACE, true },
        { "GL_DEPTH_TEST", GL_DEPTH_TEST, true },
        { "GL_MULTISAMPLE", GL_MULTISAMPLE, false },
    };
    for (const auto& s : states)
    {
        EXPECT_EQ(glIsEnabled(s.cap) == GL_TRUE, s.enabled) << s.name;
    }

    GLfloat clear[4] = { 0, 0, 0, 0 };
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.25f);
    EXPECT_FLOAT_EQ(clear[1], 0.5f);
    EXPECT_FLOAT_EQ(clear[2], 0.75f);
    // SetClearColor takes three components; the alpha of 1 is added by the renderer.
    EXPECT_FLOAT_EQ(clear[3], 1.0f);

    // A second OpenWindow is refused without touching the first.
    EXPECT_EQ(renderer->OpenWindow(200, 100, false, 1, true), 0);
    // The refused call returned 0, just as a successful one does, so this line and the unchanged
    // width are what show the refusal. The 200 by 100 asked for differs from the context's size
    // for that reason.
    EXPECT_EQ(TakeLog(), "OpenWindow: already open.\n");
    EXPECT_EQ(renderer->GetWidth(), contextWidth);
    EXPECT_EQ(sdlWindow, nullptr);
    // No window: the title goes nowhere.
    renderer->SetWindowTitle("ignored");
}

TEST_F(ShellGL, ClearUsesTheClearColorWithAlphaOne)
{
    Renderer* renderer = GetRendererImpl();
    // With sRGB encoding off, the bytes read back are the clear colour itself scaled to 255, so
    // 1.0 gives 255.
    glDisable(GL_FRAMEBUFFER_SRGB);
    renderer->SetClearColor(1.0f, 0.0f, 0.0f);
    renderer->Clear();
    const std::vector<uint8_t> pixel = Context().ReadPixels(3, 3, 1, 1);
    // The context is shared, so the switch goes back to the state start-up gave it.
    glEnable(GL_FRAMEBUFFER_SRGB);
    EXPECT_EQ(pixel, (std::vector<uint8_t>{ 255, 0, 0, 255 }));
}

// A depth mode without writes must not keep the clear from clearing depth,
// and the mode stays as it was.
TEST_F(ShellGL, ClearClearsDepthWhateverTheDepthMode)
{
    GfxDevice& device = GetGfxDevice();
    for (int mode : { GfxDevice::DepthOff, GfxDevice::DepthLessOrEqualNoWrite, GfxDevice::DepthLessWrite })
    {
        SCOPED_TRACE(mode);
        // glClear obeys the depth mask, so writes must be on for the 0.25 to land. A renderer
        // clear that skipped depth would then read back 0.25 instead of 1.0.
        glDepthMask(GL_TRUE);
        glClearDepth(0.25);
        glClear(GL_DEPTH_BUFFER_BIT);
        glClearDepth(1.0);
        // Set only after the buffer is filled, since two of the three modes turn depth writes off.
        device.SetDepthTest(mode);
        GetRendererImpl()->Clear();
        float depth = 0;
        glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_EQ(depth, 1.0f);
        GLboolean writes = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
        // Of the three modes only DepthLessWrite writes depth. The mask must match the mode again
        // after Clear, even though Clear needed it on to reach the depth buffer.
        EXPECT_EQ(writes == GL_TRUE, mode == GfxDevice::DepthLessWrite);
    }
    // Leaves a mode that writes depth for the tests that follow.
    device.SetDepthTest(GfxDevice::DepthLessOrEqualWrite);
}

// Each mode starts from a sentinel state that no mode sets, so a mode that
// leaves a value alone shows the sentinel.
TEST_F(ShellGL, BlendModes)
{
    // Mode 2 only switches blending off, so the factors expected for it are the sentinel pair
    // itself.
    const struct
    {
        int mode;
        bool enabled;
        GLint source, destination;
    } cases[] = {
        { 0, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA },
        { 1, true, GL_ONE, GL_ONE },
        { 2, false, GL_DST_COLOR, GL_SRC_COLOR },
    };
    GfxDevice device;
    for (const auto& c : cases)
    {
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        // Blending starts in the opposite state to the expected one, so a mode that never touches
        // the switch fails.
        c.enabled ? glDisable(GL_BLEND) : glEnable(GL_BLEND);
        device.SetBlendMode(c.mode);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.enabled) << "mode " << c.mode;
        EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), c.source) << "mode " << c.mode;
        EXPECT_EQ(Integer(GL_BLEND_DST_RGB), c.destination) << "mode " << c.mode;
        // GL keeps separate factors for colour and alpha, so the alpha source is checked too.
        EXPECT_EQ(Integer(GL_BLEND_SRC_ALPHA), c.source) << "mode " << c.mode;
    }
}

TEST_F(ShellGL, DepthModes)
{
    // Modes 1 to 3 write depth and compare with equal, less and less-or-equal; 4 to 6 repeat those
    // comparisons without writing. Mode 0 turns the test off and leaves the comparison at the
    // sentinel, GL_GREATER.
    const struct
    {
        int mode;
        bool writes, test;
        GLint comparison;
    } cases[] = {
        { 0, false, false, GL_GREATER }, { 1, true, true, GL_EQUAL },   { 2, true, true, GL_LESS },
        { 3, true, true, GL_LEQUAL },    { 4, false, true, GL_EQUAL }, { 5, false, true, GL_LESS },
        { 6, false, true, GL_LEQUAL },
    };
    GfxDevice device;
    for (const auto& c : cases)
    {
        glDepthFunc(GL_GREATER);
        // The mask and the test switch both start opposite to what is expected. Mode 4, for
        // example, starts with writes on and the test off, and must flip both.
        glDepthMask(c.writes ? GL_FALSE : GL_TRUE);
        c.test ? glDisable(GL_DEPTH_TEST) : glEnable(GL_DEPTH_TEST);
        device.SetDepthTest(c.mode);
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(mask == GL_TRUE, c.writes) << "mode " << c.mode;
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, c.test) << "mode " << c.mode;
        EXPECT_EQ(Integer(GL_DEPTH_FUNC), c.comparison) << "mode " << c.mode;
    }
    // The last case, mode 6, leaves depth writes off, which would stop a plain glClear from
    // touching depth in later tests.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
}

TEST_F(ShellGL, RasterizerModes)
{
    // Modes 1 and 2 both turn culling off and leave the cull face at its sentinel; they differ
    // only in which winding counts as front.
    const struct
    {
        int mode;
        bool culling;
        GLint cullFace, frontFace;
    } cases[] = {
        { 0, true, GL_BACK, GL_CCW },
        { 1, false, GL_FRONT_AND_BACK, GL_CW },
        { 2, false, GL_FRONT_AND_BACK, GL_CCW },
    };
    GfxDevice device;
    for (const auto& c : cases)
    {
        glCullFace(GL_FRONT_AND_BACK);
        // Winding has just two values, so no sentinel outside the modes exists. The opposite of
        // the expected value is used instead.
        glFrontFace(c.frontFace == GL_CCW ? GL_CW : GL_CCW);
        c.culling ? glDisable(GL_CULL_FACE) : glEnable(GL_CULL_FACE);
        device.SetRasterizerState(c.mode);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, c.culling) << "mode " << c.mode;
        EXPECT_EQ(Integer(GL_CULL_FACE_MODE), c.cullFace) << "mode " << c.mode;
        EXPECT_EQ(Integer(GL_FRONT_FACE), c.frontFace) << "mode " << c.mode;
    }
    device.SetRasterizerState(0);
}

TEST_F(ShellGL, InvalidModesAssertAndChangeNothing)
{
    const struct
    {
        const char* line;
        // Lambdas that capture nothing convert to plain function pointers, so the device is passed
        // in as an argument.
        void (*call)(GfxDevice&);
    } cases[] = {
        { "Assertion failed: Unhandled blend mode.\n", [](GfxDevice& d) { d.SetBlendMode(3); } },
        { "Assertion failed: Unhandled blend mode.\n", [](GfxDevice& d) { d.SetBlendMode(-1); } },
        { "Assertion failed: Unimplemented depth test.\n", [](GfxDevice& d) { d.SetDepthTest(7); } },
        { "Assertion failed: Unimplemented depth test.\n", [](GfxDevice& d) { d.SetDepthTest(-1); } },
        { "Assertion failed: Unhandled rasterizer state.\n", [](GfxDevice& d) { d.SetRasterizerState(3); } },
    };
    GfxDevice device;
    for (const auto& c : cases)
    {
        // The whole state is set again for each case, so a change made by one bad mode cannot
        // carry over into the checks of the next.
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        glDepthMask(GL_FALSE);
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_GREATER);
        glDisable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glFrontFace(GL_CW);
        c.call(device);
        // Taking the log also removes the expected assertion line, which TearDown would otherwise
        // count as a failure. The checks after it rely on a failed assertion printing and then
        // returning.
        EXPECT_EQ(TakeLog(), c.line);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_DST_COLOR);
        EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_GREATER);
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_EQ(Integer(GL_CULL_FACE_MODE), GL_FRONT);
        EXPECT_EQ(Integer(GL_FRONT_FACE), GL_CW);
    }
    // Puts back usable state for later tests: blending off, depth test less with writes, back
    // faces culled.
    GfxDevice restore;
    restore.SetBlendMode(2);
    restore.SetDepthTest(2);
    restore.SetRasterizerState(0);
}

TEST_F(ShellGL, SRGBWriteAndWireframe)
{
    GfxDevice device;
    device.SetSRGBWrite(false);
    EXPECT_FALSE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
    device.SetSRGBWrite(true);
    EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));

    glLineWidth(1);
    device.SetWireframe(true);
    // GL_POLYGON_MODE reports front and back.
    EXPECT_EQ(Integers(GL_POLYGON_MODE, 2), (std::vector<GLint>{ GL_LINE, GL_LINE }));
    device.SetWireframe(false);
    EXPECT_EQ(Integers(GL_POLYGON_MODE, 2), (std::vector<GLint>{ GL_FILL, GL_FILL }));
}

TEST_F(ShellGL, BackBufferTargetBindsOnceAndSetsViewportEachTime)
{
    GfxDevice device;
    // The shared record says a texture target is bound, and someone bound
    // yet another framebuffer behind the device's back.
    TextureImpl target;
    target.CreateRenderTexture2D(8, 8, RenderTextureRGBA8, TextureFilterNearest, TextureWrapClamp, "test rt");
    // Goes through the device, so the shared record now names the target's framebuffer. The direct
    // glBindFramebuffer below bypasses that record.
    device.SetRenderTarget(&target, 0);
    GLuint other = 0;
    glGenFramebuffers(1, &other);
    glBindFramebuffer(GL_FRAMEBUFFER, other);
    // Closes the frame, so the switch to the texture target is left out of the count checked at
    // the end.
    Statistics::EndFrame();

    device.SetRenderTarget(nullptr, 0);
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_FRAMEBUFFER_BINDING)), Context().Framebuffer());
    // Spoils both rectangles. The next call finds the back buffer already recorded as bound and
    // skips the bind, but must still set them.
    glViewport(1, 2, 3, 4);
    glScissor(5, 6, 7, 8);
    device.SetRenderTarget(nullptr, 0);
    EXPECT_EQ(Integers(GL_VIEWPORT, 4), (std::vector<GLint>{ 0, 0, contextWidth, contextHeight }));
    EXPECT_EQ(Integers(GL_SCISSOR_BOX, 4), (std::vector<GLint>{ 0, 0, contextWidth, contextHeight }));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(device.GetRenderTarget(), nullptr);
    EXPECT_EQ(GLStateCache::GetFramebuffer(), Context().Framebuffer());
    // The getters report the last closed frame, so the count can be read only after this call. It
    // is 1: the first back-buffer call bound, the second did not.
    Statistics::EndFrame();
    EXPECT_EQ(Statistics::GetRenderTargetSwitches(), 1);
    glDeleteFramebuffers(1, &other);
}

TEST_F(ShellGL, TextureTargetsRebindEveryTimeWithTheirSize)
{
    TextureImpl target;
    target.CreateRenderTexture2D(40, 24, RenderTextureRGBA8, TextureFilterNearest, TextureWrapClamp, "test rt");
    ASSERT_NE(target.GetFBO(), 0u);
    GfxDevice& device = GetGfxDevice();
    GfxDevice temporary;
    Statistics::EndFrame();

    device.SetRenderTarget(&target, 0);
    glViewport(1, 2, 3, 4);
    // Binding the same target again is not skipped, unlike the back buffer, and it sets the
    // spoiled viewport again.
    device.SetRenderTarget(&target, 0);
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_FRAMEBUFFER_BINDING)), target.GetFBO());
    EXPECT_EQ(Integers(GL_VIEWPORT, 4), (std::vector<GLint>{ 0, 0, 40, 24 }));
    EXPECT_EQ(Integers(GL_SCISSOR_BOX, 4), (std::vector<GLint>{ 0, 0, 40, 24 }));
    EXPECT_EQ(device.GetRenderTarget(), &target);
    EXPECT_EQ(temporary.GetRenderTarget(), nullptr) << "each device remembers its own target";

    // Back to the back buffer: the shared record says a target is bound.
    temporary.SetRenderTarget(nullptr, 0);
    EXPECT_EQ(static_cast<GLuint>(Integer(GL_FRAMEBUFFER_BINDING)), Context().Framebuffer());
    EXPECT_EQ(Integers(GL_VIEWPORT, 4), (std::vector<GLint>{ 0, 0, contextWidth, contextHeight }));
    // The shared device outlives this test's textures, so it must not go on remembering one of
    // them. The back buffer is already bound, so this adds no switch.
    device.SetRenderTarget(nullptr, 0);
    Statistics::EndFrame();
    // Two binds of the texture target and one of the back buffer by the temporary device make 3.
    EXPECT_EQ(Statistics::GetRenderTargetSwitches(), 3);
    EXPECT_EQ(device.GetRenderTarget(), nullptr);

    // A target of size 0 is only reported.
    TextureImpl empty;
    empty.CreateRenderTexture2D(0, 0, RenderTextureRGBA8, TextureFilterNearest, TextureWrapClamp, "empty rt");
    // Drops whatever creating the empty texture printed, so the log below holds only the output of
    // the bind.
    TakeLog();
    device.SetRenderTarget(&empty, 0);
    const std::string log = TakeLog();
    EXPECT_TRUE(Contains(log, "Warning: Render texture size is 0.\n")) << log;
    // The warning does not stop the bind: the viewport still takes the size of 0 by 0.
    EXPECT_EQ(Integers(GL_VIEWPORT, 4), (std::vector<GLint>{ 0, 0, 0, 0 }));
    device.SetRenderTarget(nullptr, 0);
}

TEST_F(ShellGL, CubeTargetsAttachTheRequestedFace)
{
    TextureImpl cube;
    cube.CreateRenderTextureCube(16);
    ASSERT_TRUE(cube.IsCube());
    GfxDevice device;
    // The position in this table is the face number given to SetRenderTarget, so face 3 means
    // negative Y.
    const GLenum faces[6] = { GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                              GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z };
    GLint attached = 0;
    for (int face = 0; face < 6; ++face)
    {
        device.SetRenderTarget(&cube, face);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &attached);
        EXPECT_EQ(static_cast<GLenum>(attached), faces[face]) << "face " << face;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
        EXPECT_EQ(static_cast<GLuint>(attached), cube.GetID());
    }
    EXPECT_EQ(Integers(GL_VIEWPORT, 4), (std::vector<GLint>{ 0, 0, 16, 16 }));

    for (int face : { 6, -1 })
    {
        // A valid face is attached first, before each bad number. If the bad call changes nothing,
        // the query still finds face 3, negative Y. The bad numbers lie just past each end of 0 to
        // 5.
        device.SetRenderTarget(&cube, 3);
        device.SetRenderTarget(&cube, face);
        EXPECT_EQ(TakeLog(), "Assertion failed: Invalid cube map face.\n") << "face " << face;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &attached);
        EXPECT_EQ(static_cast<GLenum>(attached), GL_TEXTURE_CUBE_MAP_NEGATIVE_Y) << "the attachment stays";
    }
    device.SetRenderTarget(nullptr, 0);
}

TEST_F(ShellGL, ErrorsAreReportedByName)
{
    GLuint incomplete = 0;
    glGenFramebuffers(1, &incomplete);
    const struct
    {
        const char* name;
        // The framebuffer arrives as an argument because these lambdas capture nothing; only one
        // of them uses it.
        void (*provoke)(GLuint incomplete);
    } cases[] = {
        { "GL_INVALID_ENUM", [](GLuint) { glEnable(0x1234); } },
        { "GL_INVALID_VALUE", [](GLuint) { glViewport(0, 0, -1, -1); } },
        { "GL_INVALID_OPERATION", [](GLuint) { glBindFramebuffer(GL_FRAMEBUFFER, 987654); } },
        { "GL_INVALID_FRAMEBUFFER_OPERATION",
          [](GLuint fbo) {
              // A framebuffer with nothing attached is incomplete, so clearing it raises the
              // error. The default one is bound again at once, or later drawing and clearing would
              // fail as well.
              glBindFramebuffer(GL_FRAMEBUFFER, fbo);
              glClear(GL_COLOR_BUFFER_BIT);
              glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
          } },
        // Stack underflow never gets a name: its number stands in.
        { "0x0504", [](GLuint) { glPopDebugGroup(); } },
    };
    for (const auto& c : cases)
    {
        c.provoke(incomplete);
        // The check has to consume the error it reports. One left pending would show up in the
        // next case, and in the quiet section after the loop.
        CheckGLError("Test section begin");
        EXPECT_EQ(TakeLog(), std::string("Test section begin caused an OpenGL error: ") + c.name +
                                 "\nAssertion failed: OpenGL error!\n");
    }
    glDeleteFramebuffers(1, &incomplete);

    CheckGLError("Quiet section");
    EXPECT_EQ(TakeLog(), "");

    // Before the names are entered a code is shown by number.
    GetGLErrorNames().clear();
    glEnable(0x1234);
    CheckGLError("Early");
    // Fills the table again, so that later reports have names. It comes after CheckGLError, which
    // had to meet the empty table to print GL_INVALID_ENUM as 0x0500.
    EnterGLErrorNames();
    EXPECT_EQ(TakeLog(), "Early caused an OpenGL error: 0x0500\nAssertion failed: OpenGL error!\n");
    EXPECT_EQ(GetGLErrorNames().size(), 5u);
}

TEST_F(ShellGL, FramebufferStatusTexts)
{
    GLuint framebuffer = 0;
    GLuint empty = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &empty);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Looks at the framebuffer bound at the moment, which has no attachment yet.
    CheckFBOStatus();
    EXPECT_EQ(TakeLog(), "Assertion failed: GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: No images are attached "
                         "to the framebuffer.\n");

    // A renderbuffer without storage is an incomplete attachment.
    glBindRenderbuffer(GL_RENDERBUFFER, empty);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 0, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, empty);
    CheckFBOStatus();
    EXPECT_EQ(TakeLog(), "Assertion failed: GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: Not all framebuffer attachment "
                         "points are framebuffer attachment complete.\n");

    // Bound again before the deletion, because deleting a bound framebuffer makes GL fall back to
    // framebuffer 0, which need not be the host's. The last check then sees a complete framebuffer
    // and prints nothing.
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &empty);
    CheckFBOStatus();
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(ShellGL, ExtensionNamesMatchExactly)
{
    // The false cases differ from a real name by a lost prefix, a cut end, a trailing space,
    // letter case or being empty. A plain substring search in a joined list would wrongly accept
    // "GL_ARB_explicit_attrib".
    const struct
    {
        const char* name;
        bool supported;
    } cases[] = {
        { "GL_ARB_explicit_attrib_location", true },
        { "ARB_explicit_attrib_location", false },
        { "GL_ARB_explicit_attrib", false },
        { "GL_ARB_explicit_attrib_location ", false },
        { "gl_arb_explicit_attrib_location", false },
        { "GL_KHR_debug", true },
        { "", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsExtensionSupported(c.name), c.supported) << "\"" << c.name << "\"";
    }
}

namespace
{
struct DebugMessage
{
    GLenum type;
    std::string text;
};

// GL hands back the pointer given to glDebugMessageCallback, here the test's vector, as const; the
// vector itself is not const, so casting that away is allowed. The text is copied, since GL owns
// the message and it is valid only during the call. A negative length means the text ends at its
// null character.
void GLAPIENTRY CollectDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                                    const void* user)
{
    auto* messages = static_cast<std::vector<DebugMessage>*>(const_cast<void*>(user));
    messages->push_back({ type, std::string(message, length >= 0 ? static_cast<size_t>(length)
                                                                 : std::strlen(message)) });
}
}

TEST_F(ShellGL, DebugGroupsReachTheDebugOutput)
{
    std::vector<DebugMessage> messages;
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output runs the callback inside the GL call that caused it, so messages arrive
    // in order and the vector needs no lock.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(CollectDebugMessage, &messages);

    // The depth is compared with its starting value, because GL counts the default group and so
    // starts at 1, not 0.
    const GLint depth = Integer(GL_DEBUG_GROUP_STACK_DEPTH);
    PushGroupMarker("Tone map");
    EXPECT_EQ(Integer(GL_DEBUG_GROUP_STACK_DEPTH), depth + 1);
    PushGroupMarker("Render skybox");
    PopGroupMarker();
    PopGroupMarker();
    EXPECT_EQ(Integer(GL_DEBUG_GROUP_STACK_DEPTH), depth);

    // The callback holds a pointer to a local vector, so it is removed before the test can end,
    // including by the early return of the ASSERT below.
    glDebugMessageCallback(nullptr, nullptr);
    glDisable(GL_DEBUG_OUTPUT);
    // Has to stop the test on a mismatch: the loop below runs over the messages received, and a
    // fifth would read past the four expected entries.
    ASSERT_EQ(messages.size(), 4u);
    const struct
    {
        GLenum type;
        const char* text;
    } expected[] = {
        { GL_DEBUG_TYPE_PUSH_GROUP, "Tone map" },
        { GL_DEBUG_TYPE_PUSH_GROUP, "Render skybox" },
        { GL_DEBUG_TYPE_POP_GROUP, "Render skybox" },
        { GL_DEBUG_TYPE_POP_GROUP, "Tone map" },
    };
    for (size_t i = 0; i < messages.size(); ++i)
    {
        EXPECT_EQ(messages[i].type, expected[i].type) << i;
        EXPECT_EQ(messages[i].text, expected[i].text) << i;
    }
}

TEST_F(ShellGL, PresentFrameRollsStatisticsOverInTheHostContext)
{
    // Closes the frame left open by earlier tests, so their counts do not mix with the two draw
    // calls and one shader switch below.
    Statistics::EndFrame();
    Statistics::IncDrawCalls();
    Statistics::IncDrawCalls();
    Statistics::IncShaderSwitches();
    const GLint framebuffer = Integer(GL_FRAMEBUFFER_BINDING);
    GetRendererImpl()->PresentFrame();
    EXPECT_EQ(Statistics::GetDrawCalls(), 2);
    EXPECT_EQ(Statistics::GetShaderSwitches(), 1);
    // The host presents: nothing is resolved or swapped, nothing rebound.
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING), framebuffer);
    // A frame without draws must report 0; a count that was never reset would still be 2.
    GetRendererImpl()->PresentFrame();
    EXPECT_EQ(Statistics::GetDrawCalls(), 0);
}

// Pointer enter and leave events set the focus; keyboard focus and other
// events leave it alone.
TEST_F(ShellGL, PointerEventsSetFocus)
{
    // Pushing events needs SDL's event subsystem, so the test starts it itself and pairs it with
    // SDL_QuitSubSystem at the end.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    const Uint8 enter = SDL_WINDOWEVENT_ENTER;
    const Uint8 leave = SDL_WINDOWEVENT_LEAVE;
    const Uint8 keyboardGained = SDL_WINDOWEVENT_FOCUS_GAINED;
    // SDL uses 0 for "no window event", so this marker cannot clash with the real kinds in the
    // table.
    const Uint8 keyDown = 0;  // a key event, not a window event
    // When several events are pending, the last pointer event decides: enter then leave ends
    // without focus, even from a start with focus.
    const struct
    {
        bool before;
        std::vector<Uint8> events;
        bool after;
    } cases[] = {
        { true, { leave }, false },
        { false, { enter }, true },
        { true, { enter, leave }, false },
        { false, { leave, enter }, true },
        { false, { keyboardGained }, false },
        { true, { SDL_WINDOWEVENT_FOCUS_LOST }, true },
        { false, { keyDown }, false },
    };
    RendererImpl* renderer = GetRendererImpl();
    for (const auto& c : cases)
    {
        renderer->SetFocus(c.before);
        for (Uint8 kind : c.events)
        {
            SDL_Event event;
            // Fields not set below, such as the window number, are then zero instead of whatever
            // was on the stack.
            std::memset(&event, 0, sizeof(event));
            if (kind == keyDown)
            {
                event.type = SDL_KEYDOWN;
                event.key.keysym.sym = SDLK_a;
            }
            else
            {
                event.type = SDL_WINDOWEVENT;
                event.window.event = kind;
            }
            // SDL copies the event into its queue, so the local variable can go. It returns 1 when
            // the event was added, 0 when a filter dropped it and a negative number on error.
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        }
        // The queued events are handled inside PresentFrame, so the focus can be checked only
        // after it.
        renderer->PresentFrame();
        EXPECT_EQ(renderer->HasFocus(), c.after) << "events: " << c.events.size();
        EXPECT_EQ(WindowHasFocus(), c.after);
        SDL_Event left;
        // An event left in the queue would also change the focus result of the next case.
        EXPECT_EQ(SDL_PollEvent(&left), 0) << "every pending event is taken";
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    // The last case leaves the focus off. Setting it through the free function and reading it
    // through the renderer also shows that both use the same flag.
    SetWindowFocus(true);
    EXPECT_TRUE(renderer->HasFocus());
}
