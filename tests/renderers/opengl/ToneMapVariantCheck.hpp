// What a scene frame's tone map draws with while bloom and occlusion are
// switched on and off, shared by the single- and multisampled scene frame
// tests: the variant without effects exactly while neither effect is on, and
// in every frame the bytes that the full composition of the same targets
// gives. Run once with the library's tone map file and once with a host's
// that knows nothing of the variant's define, which is then changed on disk:
// the variant is reloaded with it.
#ifndef VK_TESTS_TONE_MAP_VARIANT_CHECK_HPP
#define VK_TESTS_TONE_MAP_VARIANT_CHECK_HPP

#include "renderers/opengl/BuiltinResources.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "scene/FileWatcher.hpp"
#include "support/CaptureStdout.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tonemapcheck
{
// A host's own tone map: another curve, and no variant of its own, so the
// variant built from it composes what the full program does.
const char* const toneMapWithoutVariant = R"(#version 150
uniform sampler2D textureMap;
uniform sampler2D bloomMap;
uniform sampler2D ssaoMap;
uniform float bloomFactor;
in vec2 vUV;
out vec4 fragColor;
void main()
{
    vec3 c = texture(textureMap, vUV).rgb * texture(ssaoMap, vUV).r + texture(bloomMap, vUV).rgb * bloomFactor;
    fragColor = vec4(c / (c + vec3(1.0)), 1.0);
}
)";

// frame draws one scene frame whose picture both effects change; screen
// reads the whole back buffer. Leaves both effects off and the library's
// tone map programs in place.
inline void ExpectTheVariantOnlyWhereTheEffectsCannotShow(RendererImpl& renderer, const std::function<void()>& frame,
                                                         const std::function<std::vector<uint8_t>()>& screen)
{
    // Both programs are built from the one file, as the renderer builds them
    // from its directory (spelt as the renderer spells it, so that the
    // library's file finds the programs it already has).
    const std::string shaders = renderer.GetAssetPath() + "/shaders/glsl150/";
    TempDir hostAssets;
    hostAssets.Write("tonemap.fsh", toneMapWithoutVariant);
    BuiltinResources& builtins = renderer.GetBuiltins();
    Shader& fullShader = builtins.GetShader(BuiltinShader::ToneMap);
    Shader& plainShader = builtins.GetShader(BuiltinShader::ToneMapNoEffects);
    const auto loadToneMap = [&](const std::string& fragment) {
        int fullError = 0;
        int plainError = 0;
        fullShader.Load(shaders + "unlit.vsh", fragment, "", "", &fullError);
        plainShader.Load(shaders + "unlit.vsh", fragment, "", "NO_EFFECTS", &plainError);
        EXPECT_EQ(fullError, 0);
        EXPECT_EQ(plainError, 0);
    };

    // Switched in this order, each effect on and off again alone, together,
    // and one left on while the other goes off.
    struct Row
    {
        bool bloom;
        bool ssao;
    };
    const Row rows[] = { { false, false }, { true, false }, { false, false }, { false, true }, { false, false },
                         { true, true },   { true, false }, { false, false }, { false, true }, { true, true },
                         { false, true },  { false, false } };
    for (const std::string& file : { shaders + "tonemap.fsh", hostAssets.File("tonemap.fsh") })
    {
        SCOPED_TRACE(file);
        loadToneMap(file);
        const GLuint plain = plainShader.GetProgram();
        const GLuint full = fullShader.GetProgram();
        ASSERT_NE(plain, 0u);
        ASSERT_NE(plain, full);

        std::vector<uint8_t> never;
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.bloom ? "bloom" : "no bloom") + (row.ssao ? ", ssao" : ", no ssao"));
            renderer.SetBloom(row.bloom, 1, 2);
            renderer.SetSSAO(row.ssao, 0.5f, 2);
            frame();
            GLint current = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &current);
            const bool effects = row.bloom || row.ssao;
            EXPECT_EQ(static_cast<GLuint>(current), effects ? full : plain) << "the tone map's program";
            const std::vector<uint8_t> shown = screen();

            // The full composition of the targets as the frame left them
            // gives the same bytes.
            GetGfxDevice().SetDepthTest(GfxDevice::DepthOff);
            renderer.ToneMap();
            glGetIntegerv(GL_CURRENT_PROGRAM, &current);
            ASSERT_EQ(static_cast<GLuint>(current), full);
            EXPECT_TRUE(screen() == shown) << "against the full tone map";

            if (never.empty())
            {
                never = shown;
            }
            else if (effects)
            {
                EXPECT_FALSE(shown == never) << "the effects show";
            }
            else
            {
                EXPECT_TRUE(shown == never) << "as if the effects had never been on";
            }
        }
    }

    // A change to the host's file reloads both programs built from it.
    const GLuint plainBefore = plainShader.GetProgram();
    const GLuint fullBefore = fullShader.GetProgram();
    const std::string file = hostAssets.File("tonemap.fsh");
    std::string brighter = toneMapWithoutVariant;
    brighter.replace(brighter.find("c / (c + vec3(1.0))"), 19, "c / (c + vec3(0.5))");
    hostAssets.Write("tonemap.fsh", brighter);
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
    GetFileWatcher().Poll();
    renderer.SetBloom(false, 0, 1);
    renderer.SetSSAO(false, 0.5f, 1);
    frame();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_NE(static_cast<GLuint>(current), plainBefore) << "the variant is reloaded";
    EXPECT_EQ(static_cast<GLuint>(current), plainShader.GetProgram());
    const std::vector<uint8_t> reloaded = screen();
    GetGfxDevice().SetDepthTest(GfxDevice::DepthOff);
    renderer.ToneMap();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_NE(static_cast<GLuint>(current), fullBefore) << "the full program is reloaded";
    EXPECT_TRUE(screen() == reloaded) << "the reloaded programs against each other";

    // Back to the library's file: the cached programs come back.
    loadToneMap(shaders + "tonemap.fsh");
}
}

#endif
