// What one lit mesh draw costs in shader work: Shader::Use and the uniforms
// that mesh drawing sets for one light, against plain OpenGL doing the same
// glUseProgram and glUniform calls with locations looked up once.
//
// The argument is how many iterations in a row use the same program: 1
// switches programs on every iteration, 2 on every other one, 0 never (one
// program throughout). Plain OpenGL skips glUseProgram for the program it
// bound last, as the library does, so both sides make the same calls.
//
// Run with --benchmark_repetitions=30 --benchmark_min_time=0.05
// --benchmark_enable_random_interleaving=true and compare the "min" rows.
#include "renderers/opengl/Shader.hpp"

#include "Veyrakon"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// No draw call runs in this file, so the shaders only have to link and keep their uniforms active.
// modelMatrix feeds gl_Position and both outputs, which stops the linker from dropping it; a
// dropped uniform has location -1.
const char* const litVertex = "#version 150\n"
                              "in vec3 position;\n"
                              "in vec3 normal;\n"
                              "uniform mat4 modelMatrix;\n"
                              "out vec3 worldPosition;\n"
                              "out vec3 worldNormal;\n"
                              "void main()\n"
                              "{\n"
                              "    vec4 world = modelMatrix * vec4(position, 1.0);\n"
                              "    worldPosition = world.xyz;\n"
                              "    worldNormal = mat3(modelMatrix) * normal;\n"
                              "    gl_Position = world;\n"
                              "}\n";

// TINT is defined for the second program only, so the two differ.
const char* const litFragment = "#version 150\n"
                                "uniform vec3 _LightColor;\n"
                                "uniform vec3 _LightDirection;\n"
                                "uniform vec3 _LightPosition;\n"
                                "uniform float _LightRadius;\n"
                                "uniform int _LightType;\n"
                                "uniform int _LightCastsShadow;\n"
                                "uniform float _LightConeAngleCos;\n"
                                "in vec3 worldPosition;\n"
                                "in vec3 worldNormal;\n"
                                "out vec4 fragColor;\n"
                                "void main()\n"
                                "{\n"
                                "    vec3 toLight = _LightType == 0 ? -_LightDirection : _LightPosition - worldPosition;\n"
                                "    float falloff = _LightType == 0 ? 1.0 : clamp(1.0 - length(toLight) / _LightRadius, 0.0, 1.0);\n"
                                "    if (_LightType == 2 && dot(normalize(-toLight), _LightDirection) < _LightConeAngleCos)\n"
                                "        falloff = 0.0;\n"
                                "    float shadow = _LightCastsShadow != 0 ? 0.5 : 1.0;\n"
                                "    vec3 lit = _LightColor * max(dot(normalize(worldNormal), normalize(toLight)), 0.0);\n"
                                "#ifdef TINT\n"
                                "    lit *= vec3(1.0, 0.9, 0.8);\n"
                                "#endif\n"
                                "    fragColor = vec4(lit * falloff * shadow, 1.0);\n"
                                "}\n";

// Names as a caller holds them: string constants made once.
const std::string modelMatrixName = "modelMatrix";
// These strings must match the GLSL spelling above exactly. glGetUniformLocation returns -1 for a
// name it does not find, and glUniform calls ignore -1 without an error, so a typo would make the
// plain side do less work unnoticed.
const std::string lightColorName = "_LightColor";
const std::string lightDirectionName = "_LightDirection";
const std::string lightPositionName = "_LightPosition";
const std::string lightRadiusName = "_LightRadius";
const std::string lightTypeName = "_LightType";
const std::string lightCastsShadowName = "_LightCastsShadow";
const std::string lightConeAngleCosName = "_LightConeAngleCos";

// Shared by both benchmarks, so they run on the same two linked programs and differ only in how
// they set them up for a draw.
struct Setup
{
    // Members are destroyed in reverse order of declaration; with the context first, it outlives
    // the shaders.
    std::unique_ptr<GLTestContext> context;
    std::unique_ptr<TempDir> dir;
    Shader shaders[2];
    bool ok = false;
};

// Builds the context and both programs on the first call and returns the same object afterwards.
// Callers must test ok before touching the shaders, and must call this before any OpenGL function,
// since those need a context.
Setup& GetSetup()
{
    static Setup setup;
    static bool made = false;
    if (made)
    {
        return setup;
    }
    // Set before the work starts, so a failed set-up is not tried again: later calls return the
    // same object with ok still false.
    made = true;
    setup.context = std::make_unique<GLTestContext>(16, 16);
    if (!setup.context->Ok())
    {
        return setup;
    }
    setup.dir = std::make_unique<TempDir>();
    setup.dir->Write("lit.vsh", litVertex);
    setup.dir->Write("lit.fsh", litFragment);
    const char* const defines[2] = { "", "TINT" };
    for (int i = 0; i < 2; ++i)
    {
        int error = 0;
        setup.shaders[i].Load(setup.dir->File("lit.vsh"), setup.dir->File("lit.fsh"), "", defines[i], &error);
        // Either sign of failure ends the set-up. The plain loop also relies on program names
        // being non-zero, because it uses 0 for "nothing bound".
        if (error != 0 || setup.shaders[i].GetProgram() == 0)
        {
            std::fprintf(stderr, "bench_shader: the lit program did not build (%d)\n", error);
            return setup;
        }
    }
    // Reached only when both programs have built.
    setup.ok = true;
    return setup;
}

// Picks shader 0 or 1 in blocks of run iterations. With run 1 the sequence is 0, 1, 0, 1; with run
// 2 it is 0, 0, 1, 1, so iteration 5 gives 5 / 2 = 2, and 2 & 1 = 0.
int ProgramOf(int64_t iteration, int64_t run)
{
    // Zero is tested first because it would otherwise be a division by zero.
    return run == 0 ? 0 : static_cast<int>((iteration / run) & 1);
}

// The light of one draw: a spot light, so every light uniform is set.
struct LightValues
{
    Matrix44 model;
    Vec3 color{ 1.0f, 0.9f, 0.8f };
    Vec3 direction{ 0.0f, -1.0f, 0.0f };
    Vec3 position{ 0.0f, 4.0f, 0.0f };
    float radius = 10.0f;
    // Type 2 takes the cone test in the fragment shader, the one place that reads the cone angle;
    // 0 is the directional case.
    int type = 2;
    int castsShadow = 0;
    float coneAngleCos = 0.9f;
};

void BM_ShaderUse(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok)
    {
        // The benchmark library accepts a return before the loop only after the run has been
        // marked as skipped.
        state.SkipWithError("no GL context or program");
        return;
    }
    const int64_t run = state.range(0);
    LightValues light;
    int64_t i = 0;
    for (auto _ : state)
    {
        Shader& shader = setup.shaders[ProgramOf(i, run)];
        // Moves x every iteration, so the matrix is never the one sent just before. The mask wraps
        // 1024 back to 0, which keeps the value small and exact as a float.
        light.model.m[12] = static_cast<float>(i & 1023);
        // glUniform writes to the program in use, so this has to come before the setters.
        shader.Use();
        shader.SetMatrix(modelMatrixName, light.model.m);
        shader.SetInt(lightCastsShadowName, light.castsShadow);
        shader.SetVector3(lightColorName, light.color);
        shader.SetVector3(lightDirectionName, light.direction);
        shader.SetVector3(lightPositionName, light.position);
        shader.SetFloat(lightRadiusName, light.radius);
        shader.SetFloat(lightConeAngleCosName, light.coneAngleCos);
        shader.SetInt(lightTypeName, light.type);
        ++i;
    }
    // Outside the timed loop: the figure covers issuing the calls, and queued work is drained
    // before another benchmark starts.
    glFinish();
}

// The baseline sets the same values in the same order as BM_ShaderUse; a uniform added to one loop
// must be added to the other, or the comparison no longer holds.
void BM_PlainGL(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok)
    {
        state.SkipWithError("no GL context or program");
        return;
    }
    struct Locations
    {
        GLuint program;
        // The initialiser below fills these by position. All are GLint, so a swapped pair would
        // still compile and send values to the wrong uniform.
        GLint model, castsShadow, color, direction, position, radius, coneAngleCos, type;
    };
    Locations programs[2];
    // Locations are looked up per program, as two separately linked programs may number the same
    // uniform differently.
    for (int p = 0; p < 2; ++p)
    {
        const GLuint program = setup.shaders[p].GetProgram();
        programs[p] = { program,
                        glGetUniformLocation(program, modelMatrixName.c_str()),
                        glGetUniformLocation(program, lightCastsShadowName.c_str()),
                        glGetUniformLocation(program, lightColorName.c_str()),
                        glGetUniformLocation(program, lightDirectionName.c_str()),
                        glGetUniformLocation(program, lightPositionName.c_str()),
                        glGetUniformLocation(program, lightRadiusName.c_str()),
                        glGetUniformLocation(program, lightConeAngleCosName.c_str()),
                        glGetUniformLocation(program, lightTypeName.c_str()) };
    }
    // The shader benchmark may have left either program current.
    glUseProgram(0);
    // Mirrors the glUseProgram(0) above, so the first iteration always binds.
    GLuint current = 0;

    const int64_t run = state.range(0);
    LightValues light;
    int64_t i = 0;
    for (auto _ : state)
    {
        const Locations& l = programs[ProgramOf(i, run)];
        light.model.m[12] = static_cast<float>(i & 1023);
        // True on every iteration for argument 1, on every second one for 2, and only on the first
        // for 0.
        if (current != l.program)
        {
            current = l.program;
            glUseProgram(l.program);
        }
        glUniformMatrix4fv(l.model, 1, GL_FALSE, light.model.m);
        glUniform1i(l.castsShadow, light.castsShadow);
        // glUniform3fv reads three consecutive floats; the copy avoids relying on the memory
        // layout of Vec3.
        const GLfloat color[3] = { light.color.x, light.color.y, light.color.z };
        glUniform3fv(l.color, 1, color);
        const GLfloat direction[3] = { light.direction.x, light.direction.y, light.direction.z };
        glUniform3fv(l.direction, 1, direction);
        const GLfloat position[3] = { light.position.x, light.position.y, light.position.z };
        glUniform3fv(l.position, 1, position);
        glUniform1f(l.radius, light.radius);
        glUniform1f(l.coneAngleCos, light.coneAngleCos);
        glUniform1i(l.type, light.type);
        ++i;
    }
    glFinish();
}
}

// The machine may be shared: with repetitions (and
// --benchmark_enable_random_interleaving) the fastest run of each is the
// figure least disturbed by other work.
namespace
{
// The empty check matters because min_element would return end(), which must not be dereferenced.
// Runs of 5, 3 and 4 give 3.
double Fastest(const std::vector<double>& runs)
{
    return runs.empty() ? 0.0 : *std::min_element(runs.begin(), runs.end());
}
}

// Both registrations take the same arguments, so each row has a counterpart to compare with. The
// statistic is worked out across repetitions, hence the need for more than one.
BENCHMARK(BM_PlainGL)->Arg(0)->Arg(1)->Arg(2)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ShaderUse)->Arg(0)->Arg(1)->Arg(2)->ComputeStatistics("min", Fastest);

BENCHMARK_MAIN();
