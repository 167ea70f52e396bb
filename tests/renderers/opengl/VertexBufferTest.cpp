// Vertex buffers against a real context: the attribute layout every shader
// relies on, regeneration, the empty buffer, padding of short arrays and
// what plain and instanced draws put on screen.
#include "renderers/opengl/VertexBuffer.hpp"

#include "renderers/opengl/DrawingTestSupport.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/Statistics.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace drawing;

namespace
{
// Builds vertex buffers from tiny meshes on a shared 16 by 16 context and judges them by GL state,
// buffer contents, log output and pixels. The fixture's helpers read attributes from whichever
// vertex array is bound, so a test binds the buffer's array first and unbinds it afterwards. The
// lifetime tests save GL names as plain numbers to ask about them once their owners have changed
// or gone. Draw counts come from Statistics between two EndFrame calls. The last test swaps the GL
// validation function for a counting one to see when a draw validates.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new GLEnvironment(16, 16));

// The context outlives each test, so bindings and errors left by one would reach the next;
// TearDown clears the vertex array and reports a pending error.
class VertexBufferTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can use GL without
    // checking the context again.
    void SetUp() override
    {
        ASSERT_NE(Context(), nullptr);
        ASSERT_TRUE(Context()->Ok());
    }
    void TearDown() override
    {
        glBindVertexArray(0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Vertex i sits at (i, 10 + i, 20 + i), for example (2, 12, 22) for the last. All nine
    // coordinates differ, so a value copied from the wrong vertex or axis shows up.
    static std::vector<Vertex> Triangle()
    {
        std::vector<Vertex> v(3);
        for (int i = 0; i < 3; ++i)
        {
            v[i].position = Vec3(static_cast<float>(i), 10.0f + i, 20.0f + i);
        }
        return v;
    }

    // Reads from the bound vertex array. The -1 start value survives a rejected query, so it
    // cannot pass for a real answer.
    static GLint Attrib(GLuint location, GLenum pname)
    {
        GLint value = -1;
        glGetVertexAttribiv(location, pname, &value);
        return value;
    }
    // For an attribute fed by a buffer, GL stores the byte offset in the pointer's place, so the
    // cast gives the offset back.
    static size_t AttribOffset(GLuint location)
    {
        void* pointer = nullptr;
        glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        return reinterpret_cast<size_t>(pointer);
    }

    // The contents of the buffer that feeds `location` in the buffer's vertex
    // array (bound by the caller).
    template <typename T>
    static std::vector<T> AttribData(GLuint location)
    {
        const GLuint buffer = static_cast<GLuint>(Attrib(location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING));
        // The GL_ARRAY_BUFFER binding is not part of the vertex array, so binding here to read
        // leaves the attribute's own buffer unchanged.
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        GLint size = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        // T must match the element the buffer was filled with, because the element count is the
        // byte size divided by sizeof(T).
        std::vector<T> data(static_cast<size_t>(size) / sizeof(T));
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return data;
    }
};
}

TEST_F(VertexBufferTest, AttributeLayout)
{
    // The values index sourceBuffer below, which has one slot for each of the four.
    enum Source
    {
        Vertices,
        Skin,
        Morph1,
        Morph2
    };
    struct Row
    {
        GLuint location;
        GLint components;
        GLint stride;
        size_t offset;
        Source source;
    };
    // The five vertex attributes interleave 3 + 2 + 3 + 4 + 4 floats, which makes 16 floats or 64
    // bytes. Each offset is where the previous attribute ends: location 2 starts at 12 + 2 * 4 =
    // 20. A skin entry is two groups of four floats, 32 bytes, and a morph target is a tightly
    // packed array of three floats.
    const Row layout[] = {
        { 0, 3, 64, 0, Vertices }, { 1, 2, 64, 12, Vertices }, { 2, 3, 64, 20, Vertices },
        { 3, 4, 64, 32, Vertices }, { 8, 4, 64, 48, Vertices }, { 4, 4, 32, 0, Skin },
        { 5, 4, 32, 16, Skin },    { 6, 3, 12, 0, Morph1 },   { 7, 3, 12, 0, Morph2 },
    };
    const std::vector<Face> faces = { Face(0, 1, 2) };
    const std::vector<Vertex> vertices = Triangle();
    const std::vector<Vec3> morph(3, Vec3(1, 2, 3));

    // A kind whose extra is Vertices has no further attributes. For the morph kind, Morph1 stands
    // for both targets.
    struct Kind
    {
        const char* name;
        std::function<void(VertexBuffer&)> generate;
        Source extra;   // the attributes of this source are enabled besides the vertices'
    };
    const Kind kinds[] = {
        { "plain", [&](VertexBuffer& b) { b.Generate(faces, vertices, std::vector<Influence>()); }, Vertices },
        { "skinned", [&](VertexBuffer& b) { b.Generate(faces, vertices, std::vector<Influence>(3)); }, Skin },
        { "morph", [&](VertexBuffer& b) { b.Generate(faces, vertices, morph, morph); }, Morph1 },
    };
    for (const Kind& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        VertexBuffer buffer;
        EXPECT_FALSE(buffer.IsGenerated());
        kind.generate(buffer);
        ASSERT_TRUE(buffer.IsGenerated());
        EXPECT_EQ(buffer.GetElementCount(), 3u);

        // Generation leaves nothing bound, and the vertex array keeps its
        // index buffer.
        EXPECT_EQ(GetInt(GL_VERTEX_ARRAY_BINDING), 0);
        EXPECT_EQ(GetInt(GL_ARRAY_BUFFER_BINDING), 0);
        // The index buffer binding and the attribute settings belong to the vertex array, so it
        // must be bound for every query up to the end of this pass.
        glBindVertexArray(buffer.GetVertexArray());
        EXPECT_EQ(GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer.GetIndexBufferName()));

        // Only the vertex buffer's name is known from a getter. A 0 marks a source whose buffer
        // has not been seen yet.
        GLint sourceBuffer[4] = { static_cast<GLint>(buffer.GetVertexBufferName()), 0, 0, 0 };
        for (const Row& row : layout)
        {
            SCOPED_TRACE("location " + std::to_string(row.location));
            // A plain buffer therefore enables 0 to 3 and 8. A skinned one adds 4 and 5, a
            // morphing one 6 and 7, and the rest must be switched off.
            const bool enabled = row.source == Vertices || row.source == kind.extra ||
                                 (kind.extra == Morph1 && row.source == Morph2);
            EXPECT_EQ(Attrib(row.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED), enabled ? GL_TRUE : GL_FALSE);
            if (!enabled)
            {
                continue;
            }
            EXPECT_EQ(Attrib(row.location, GL_VERTEX_ATTRIB_ARRAY_SIZE), row.components);
            EXPECT_EQ(Attrib(row.location, GL_VERTEX_ATTRIB_ARRAY_STRIDE), row.stride);
            // The skin's two attributes are floats as well, so a shader declares them as vec4 and
            // not as integer vectors.
            EXPECT_EQ(Attrib(row.location, GL_VERTEX_ATTRIB_ARRAY_TYPE), GL_FLOAT);
            EXPECT_EQ(Attrib(row.location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), GL_FALSE);
            EXPECT_EQ(AttribOffset(row.location), row.offset);
            const GLint bound = Attrib(row.location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING);
            EXPECT_NE(bound, 0);
            // The first attribute of a source records the buffer and later ones must match it:
            // location 4 fills the skin slot and location 5 is compared with it.
            if (sourceBuffer[row.source] == 0)
            {
                sourceBuffer[row.source] = bound;
            }
            EXPECT_EQ(bound, sourceBuffer[row.source]) << "one buffer per source";
        }
        // Both targets have stride 12 and offset 0, so only separate buffers can tell them apart.
        if (kind.extra == Morph1)
        {
            EXPECT_NE(sourceBuffer[Morph1], sourceBuffer[Morph2]);
            EXPECT_NE(sourceBuffer[Morph1], sourceBuffer[Vertices]);
        }
        if (kind.extra == Skin)
        {
            EXPECT_NE(sourceBuffer[Skin], sourceBuffer[Vertices]);
        }
        glBindVertexArray(0);
    }
}

// Generating again does not wait for copies to go: the old GL objects are deleted at once, while a
// copy keeps the numbers and the element count it was made with.
TEST_F(VertexBufferTest, RegenerationDeletesTheOldNamesThatCopiesShare)
{
    VertexBuffer buffer;
    // Two faces give six indices, so the count can be told from the three of the next generation.
    buffer.Generate({ Face(0, 1, 2), Face(2, 1, 0) }, Triangle(), std::vector<Influence>(3));
    EXPECT_EQ(buffer.GetElementCount(), 6u);
    const VertexBuffer copy(buffer);
    glBindVertexArray(buffer.GetVertexArray());
    // The skin buffer's name is taken from attribute 4 of the bound vertex array.
    const GLuint skin = static_cast<GLuint>(Attrib(4, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING));
    glBindVertexArray(0);
    // Slot 0 is a vertex array and the others are buffers, which is why the checks below use
    // glIsVertexArray once and glIsBuffer from index 1 on.
    const GLuint old[4] = { buffer.GetVertexArray(), buffer.GetVertexBufferName(), buffer.GetIndexBufferName(), skin };

    buffer.Generate({ Face(0, 1, 2) }, Triangle(), std::vector<Influence>());
    EXPECT_EQ(buffer.GetElementCount(), 3u);
    EXPECT_EQ(copy.GetVertexArray(), old[0]);
    EXPECT_EQ(copy.GetVertexBufferName(), old[1]);
    EXPECT_EQ(copy.GetIndexBufferName(), old[2]);
    EXPECT_EQ(copy.GetElementCount(), 6u);
    // IsGenerated answers from the copy's own values, so it stays true after the regeneration.
    EXPECT_TRUE(copy.IsGenerated());

    const GLuint fresh[3] = { buffer.GetVertexArray(), buffer.GetVertexBufferName(), buffer.GetIndexBufferName() };
    auto reused = [&](GLuint name) { return name == fresh[0] || name == fresh[1] || name == fresh[2]; };
    // A name handed out again by the driver is the new generation's; any
    // other old name must be gone.
    if (!reused(old[0]))
    {
        EXPECT_FALSE(glIsVertexArray(old[0]));
    }
    for (int i = 1; i < 4; ++i)
    {
        if (!reused(old[i]))
        {
            EXPECT_FALSE(glIsBuffer(old[i])) << "name " << i;
        }
    }
}

// Copies made by assignment and by construction share ownership of the GL names: they live until
// the last holder ends.
TEST_F(VertexBufferTest, TheLastCopyDeletesTheNames)
{
    // glIsVertexArray and glIsBuffer accept a name only once it has been bound, which generation
    // has already done.
    auto alive = [](const VertexBuffer& buffer) {
        return glIsVertexArray(buffer.GetVertexArray()) && glIsBuffer(buffer.GetVertexBufferName()) &&
               glIsBuffer(buffer.GetIndexBufferName());
    };
    GLuint names[3] = {};
    {
        std::unique_ptr<VertexBuffer> first(new VertexBuffer());
        first->Generate({ Face(0, 1, 2) }, Triangle(), std::vector<Influence>(3));
        VertexBuffer copy;
        copy = *first;
        // The original goes first, so the names now depend on the assigned copy alone.
        first.reset();
        EXPECT_TRUE(alive(copy)) << "a copy keeps the names alive";
        names[0] = copy.GetVertexArray();
        names[1] = copy.GetVertexBufferName();
        names[2] = copy.GetIndexBufferName();
    }
    // The copy ended with the block above, so only the saved numbers are left to ask about.
    EXPECT_FALSE(glIsVertexArray(names[0]));
    EXPECT_FALSE(glIsBuffer(names[1]));
    EXPECT_FALSE(glIsBuffer(names[2]));

    // A regeneration deletes the names its copies hold; the driver may hand
    // them out again, and the copy's end must not take them with it.
    VertexBuffer buffer;
    buffer.Generate({ Face(0, 1, 2) }, Triangle(), std::vector<Influence>());
    std::unique_ptr<VertexBuffer> stale(new VertexBuffer(buffer));
    buffer.Generate({ Face(0, 1, 2) }, Triangle(), std::vector<Influence>(3));
    // The order matters: the stale copy must end after the regeneration, when its old numbers may
    // equal the names that buffer now owns.
    stale.reset();
    EXPECT_TRUE(alive(buffer));
}

// A default-constructed buffer accepts all three calls. Each one logs a line and no draw reaches
// GL.
TEST_F(VertexBufferTest, EmptyBufferLogsAndDrawsNothing)
{
    const VertexBuffer buffer;
    EXPECT_FALSE(buffer.IsGenerated());
    glBindVertexArray(0);
    // The getters report the last finished frame, so one EndFrame discards earlier counts and the
    // next one publishes those of this test.
    Statistics::EndFrame();
    CaptureOutput cap;
    buffer.Bind();
    buffer.Draw();
    buffer.DrawInstanced(3);
    EXPECT_EQ(cap.Take(), "Tried to bind an uninitialized vertex buffer.\n"
                          "Tried to draw uninitialized vertex buffer.\n"
                          "Tried to draw uninitialized vertex buffer.\n");
    Statistics::EndFrame();
    // Bind counts a vertex array switch even for an uninitialized buffer, whereas the two refused
    // draws count nothing.
    EXPECT_EQ(Statistics::GetVAOSwitches(), 1);
    EXPECT_EQ(Statistics::GetDrawCalls(), 0);
    EXPECT_EQ(GetInt(GL_VERTEX_ARRAY_BINDING), 0);
}

// Empty arrays are legal; short skins and morph targets are padded so the
// GPU never reads past a buffer.
TEST_F(VertexBufferTest, EmptyAndShortArrays)
{
    {
        VertexBuffer empty;
        CaptureOutput cap;
        empty.Generate({}, {}, std::vector<Influence>());
        EXPECT_EQ(cap.Take(), "");
        // Generating from empty arrays still counts as generated, which sets this buffer apart
        // from the default-constructed one that logs on use.
        EXPECT_TRUE(empty.IsGenerated());
        EXPECT_EQ(empty.GetElementCount(), 0u);
        VertexBuffer emptyMorph;
        emptyMorph.Generate({}, {}, std::vector<Vec3>(), std::vector<Vec3>());
        EXPECT_TRUE(emptyMorph.IsGenerated());
        // A draw of zero elements must raise no GL error; TearDown would report one.
        empty.Bind();
        empty.Draw();
    }

    const std::vector<Vertex> vertices = Triangle();
    // One influence for three vertices: entry 0 must arrive unchanged, and entries 1 and 2 have to
    // be filled in.
    Influence skin;
    skin.jointIndex[0] = 5;
    skin.jointWeight[0] = 0.25f;
    skin.jointWeight[1] = 0.75f;
    VertexBuffer skinned;
    {
        CaptureOutput cap;
        skinned.Generate({ Face(0, 1, 2) }, vertices, { skin });
        EXPECT_NE(cap.Take().find("1 influences for 3 vertices"), std::string::npos);
    }
    glBindVertexArray(skinned.GetVertexArray());
    const std::vector<Influence> influences = AttribData<Influence>(4);
    // The size proves the padding: three entries were uploaded although one was given.
    ASSERT_EQ(influences.size(), 3u);
    EXPECT_EQ(influences[0].jointIndex[0], 5);
    EXPECT_EQ(influences[0].jointWeight[1], 0.75f);
    for (int i = 1; i < 3; ++i)
    {
        // A filled-in influence gives joint 0 the full weight 1, so the weights still sum to 1 and
        // the vertex follows that joint alone.
        EXPECT_EQ(influences[i].jointIndex[0], 0);
        EXPECT_EQ(influences[i].jointWeight[0], 1);
        EXPECT_EQ(influences[i].jointWeight[1], 0);
    }
    glBindVertexArray(0);

    VertexBuffer morphing;
    {
        CaptureOutput cap;
        // The first target is short by two positions and the second is empty, so both padding
        // lengths are covered, each with its own message.
        morphing.Generate({ Face(0, 1, 2) }, vertices, { Vec3(9, 9, 9) }, {});
        const std::string out = cap.Take();
        EXPECT_NE(out.find("morph target 1 has 1 positions for 3 vertices"), std::string::npos) << out;
        EXPECT_NE(out.find("morph target 2 has 0 positions for 3 vertices"), std::string::npos) << out;
    }
    glBindVertexArray(morphing.GetVertexArray());
    const std::vector<Vec3> first = AttribData<Vec3>(6);
    const std::vector<Vec3> second = AttribData<Vec3>(7);
    glBindVertexArray(0);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(first[0].x, 9);
    // Missing morph positions take the vertex's own position, so morphing leaves that vertex where
    // it is. With this triangle first[2].y is 12 and second[1].z is 21, while first[0] keeps the
    // given 9.
    for (int i = 0; i < 3; ++i)
    {
        if (i > 0)
        {
            EXPECT_EQ(first[i].y, vertices[i].position.y);
        }
        EXPECT_EQ(second[i].z, vertices[i].position.z);
    }
}

// A quad over the left half, drawn once and then twice side by side.
TEST_F(VertexBufferTest, QuadAndInstancedDrawsReachThePixels)
{
    TempDir dir;
    Shader shader;
    // The vertex shader adds the instance number to x in clip space. The quad spans x from -1 to
    // 0, so instance 1 lands on 0 to 1, the right half.
    BuildShader(dir, "quad",
                "#version 150\n"
                "#extension GL_ARB_explicit_attrib_location : require\n"
                "layout(location = 0) in vec3 position;\n"
                "layout(location = 8) in vec4 color;\n"
                "out vec4 vColor;\n"
                "void main()\n"
                "{\n"
                "    vColor = color;\n"
                "    gl_Position = vec4(position.x + float(gl_InstanceID), position.y, 0.0, 1.0);\n"
                "}\n",
                "#version 150\nin vec4 vColor;\nout vec4 fragColor;\nvoid main() { fragColor = vColor; }\n",
                shader);

    std::vector<Vertex> vertices(4);
    const float corners[4][2] = { { -1, -1 }, { 0, -1 }, { 0, 1 }, { -1, 1 } };
    for (int i = 0; i < 4; ++i)
    {
        vertices[i].position = Vec3(corners[i][0], corners[i][1], 0);
        vertices[i].color = Vec4(0, 1, 0, 1);
    }
    VertexBuffer quad;
    // The two triangles share the diagonal from corner 0 to corner 2 and together cover the left
    // half.
    quad.Generate({ Face(0, 1, 2), Face(0, 2, 3) }, vertices, std::vector<Influence>());

    struct Case
    {
        const char* name;
        int instances;   // 0: plain draw
        bool rightHalf;
    };
    const Case cases[] = { { "plain", 0, false }, { "instanced", 2, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        Statistics::EndFrame();
        // A draw uses the bound vertex array and the current program, so both are set before
        // either kind of draw.
        quad.Bind();
        shader.Use();
        if (c.instances)
        {
            quad.DrawInstanced(c.instances);
        }
        else
        {
            quad.Draw();
        }
        glBindVertexArray(0);
        Statistics::EndFrame();
        // Two instances still count as a single draw call.
        EXPECT_EQ(Statistics::GetDrawCalls(), 1);
        // The centre of column 2 is at 2.5 / 16 * 2 - 1 = -0.69 in clip space, inside the left
        // half; column 13 mirrors it at 0.69. Index 1 is the green channel, the only colour the
        // quad adds to the black background.
        EXPECT_EQ(PixelFromTop(2, 8)[1], 255);
        EXPECT_EQ(PixelFromTop(13, 8)[1], c.rightHalf ? 255 : 0);
    }
}

namespace
{
// These are globals because the replacement has to be a plain function matching GL's signature and
// cannot capture state.
int validations = 0;
PFNGLVALIDATEPROGRAMPROC realValidateProgram = nullptr;
// Forwards to the real function, so the program's validation status and log are what they would be
// without the counter. realValidateProgram must be set before this is installed.
void GLAPIENTRY CountingValidateProgram(GLuint program)
{
    ++validations;
    realValidateProgram(program);
}

// How many lines of text there are.
int Lines(const std::string& text)
{
    // Counts newline characters, so text after the last newline is not counted: "a\nb" gives 1.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}
}

// Each draw validates the program and prints the validation log, but the
// program is validated again only when the program, the vertex array, a
// texture binding or a sampler's unit changed since its last validation; in
// between the log of that validation is printed again, so every draw prints
// what validating right then would have printed.
TEST_F(VertexBufferTest, DrawsValidateAgainOnlyWhenWhatValidationChecksChanged)
{
    TempDir dir;
    Shader shader;
    // Both samplers start on unit 0 with different kinds: validation fails
    // and says why, until the cube sampler moves to a unit of its own.
    BuildShader(dir, "validate",
                "#version 150\n"
                "#extension GL_ARB_explicit_attrib_location : require\n"
                "layout(location = 0) in vec3 position;\n"
                "void main() { gl_Position = vec4(position, 1.0); }\n",
                "#version 150\nuniform sampler2D plane;\nuniform samplerCube cube;\nout vec4 fragColor;\n"
                "void main() { fragColor = texture(plane, vec2(0.0)) + texture(cube, vec3(1.0)); }\n",
                shader);
    // Both buffers hold the same triangle, so switching between them changes the vertex array and
    // nothing else that matters here.
    VertexBuffer first;
    VertexBuffer second;
    first.Generate({ Face(0, 1, 2) }, Triangle(), std::vector<Influence>());
    second.Generate({ Face(0, 1, 2) }, Triangle(), std::vector<Influence>());
    shader.Use();

    struct Step
    {
        const char* what;
        std::function<void()> before;
        VertexBuffer* buffer;
        // How many validations this step's single draw should cause.
        int validations;
    };
    // The steps run in order on one program, and each starts from the state the previous one left.
    // Setting the cube sampler to 1 validates again the first time, when the unit goes from 0 to
    // 1, but not the second time; moving or inserting a step changes the expected counts.
    const Step steps[] = {
        { "the first draw", [] {}, &first, 1 },
        { "the same state again", [] {}, &first, 0 },
        { "another vertex array", [] {}, &second, 1 },
        { "the cube sampler on unit 1", [&] { shader.SetInt("cube", 1); }, &second, 1 },
        { "the same state again", [] {}, &second, 0 },
        { "the same unit set again", [&] { shader.SetInt("cube", 1); }, &second, 0 },
        // Mesh drawing sets light integers that most programs lack.
        { "an int on a name the program lacks", [&] { shader.SetInt("_LightType", -1); }, &second, 0 },
        { "the texture record forgotten", [] { GLStateCache::ForgetTextures(); }, &second, 1 },
        { "the cube sampler back on unit 0", [&] { shader.SetInt("cube", 0); }, &second, 1 },
        { "the same state again", [] {}, &second, 0 },
    };
    // epoxy calls glValidateProgram through this function pointer, so replacing the pointer also
    // redirects the calls made inside Draw.
    realValidateProgram = epoxy_glValidateProgram;
    for (const Step& step : steps)
    {
        step.before();
        // Reset after the step's change, so only validations made by Bind and Draw are counted.
        validations = 0;
        epoxy_glValidateProgram = CountingValidateProgram;
        CaptureOutput cap;
        step.buffer->Bind();
        step.buffer->Draw();
        const std::string out = cap.Take();
        // Restored before the reference validation below, which would otherwise be added to the
        // count.
        epoxy_glValidateProgram = realValidateProgram;
        EXPECT_EQ(validations, step.validations) << step.what;
        CaptureOutput fresh;
        // The reference: validating at this moment and printing the log must give the text the
        // draw printed, whether that draw validated or repeated an earlier log.
        glValidateProgram(shader.GetProgram());
        Shader::PrintInfoLog(shader.GetProgram(), true);
        EXPECT_EQ(out, fresh.Take()) << step.what;
        // Without this, the comparison above could hold between two empty logs and prove nothing.
        if (step.validations == 1 && &step == &steps[0])
        {
            EXPECT_GT(Lines(out), 0) << "the failing validation says why";
        }
        // Drawing with two sampler kinds on one unit is an error of its own.
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }
}
