// Mesh vertex buffers against a real context: which attributes a mesh gets,
// and copies that share the buffers of the mesh they copy.
#include "scene/Mesh.hpp"

#include "ModelFileWriter.hpp"
#include "renderers/opengl/VertexBuffer.hpp"
#include "scene/ModelFile.hpp"
#include "support/GLTestContext.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
typedef ModelFileWriter W;

// The tests share one small context, so state left bound by one could reach the next. TearDown
// therefore unbinds the vertex array and fails a test that leaves a GL error behind.
class MeshGL : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { context.reset(new GLTestContext(8, 8)); }
    static void TearDownTestSuite() { context.reset(); }
    // A fatal failure here makes GoogleTest skip the test body, so its GL calls don't run without
    // a working context.
    void SetUp() override { ASSERT_TRUE(context->Ok()); }
    void TearDown() override
    {
        glBindVertexArray(0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Builds the model file in memory and parses it back, so meshes arrive as they would from
    // disk. ASSERT macros need a void function, so a parse error is only recorded and the data is
    // returned anyway.
    static ModelData Load(const W::ModelDesc& desc)
    {
        const std::string bytes = W::Write(desc);
        ModelData data;
        EXPECT_EQ(ModelFile::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "m", data), 0);
        return data;
    }

    // Whether the attribute is enabled in the mesh's vertex array.
    static bool Enabled(const Mesh& mesh, GLuint location)
    {
        // Enabled flags belong to the vertex array object, so the mesh's own must be bound before
        // the query.
        glBindVertexArray(mesh.GetVertexBuffer().GetVertexArray());
        GLint enabled = 0;
        glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glBindVertexArray(0);
        return enabled != 0;
    }

    static std::unique_ptr<GLTestContext> context;
};

std::unique_ptr<GLTestContext> MeshGL::context;

TEST_F(MeshGL, AttributesFollowSkinAndMorphTargets)
{
    ModelData strip = Load(W::SkinnedStrip());
    ModelData morph = Load(W::MorphPair());
    ModelData cube = Load(W::UnitCube());
    Mesh& skinned = strip.meshes[0];
    Mesh& base = morph.meshes[0];
    Mesh& plain = cube.meshes[0];
    // Parsing alone creates no GL objects; the buffers exist only after GenerateVertexBuffer.
    EXPECT_FALSE(plain.GetVertexBuffer().IsGenerated());
    for (Mesh* mesh : { &skinned, &base, &plain })
    {
        mesh->GenerateVertexBuffer();
        ASSERT_TRUE(mesh->GetVertexBuffer().IsGenerated());
    }
    // Six faces of two triangles, with three indices each, make 36.
    EXPECT_EQ(plain.GetVertexBuffer().GetElementCount(), 36u);
    EXPECT_TRUE(Enabled(skinned, 4));
    EXPECT_FALSE(Enabled(skinned, 6));
    EXPECT_TRUE(Enabled(base, 6));
    EXPECT_TRUE(Enabled(base, 7));
    EXPECT_FALSE(Enabled(base, 4));
    EXPECT_FALSE(Enabled(plain, 4));
    EXPECT_FALSE(Enabled(plain, 6));
}

TEST_F(MeshGL, MorphingMeshWithInfluencesGetsNoSkinAttributes)
{
    W::ModelDesc desc = W::SkinnedStrip();
    // One target name is enough to make the strip count as morphing while it keeps its joint
    // influences. Morphing then wins: location 6 is enabled, and the skin inputs at 4 and 5 stay
    // off.
    desc.meshes[0].morphTargetNames.push_back("strip");
    ModelData data = Load(desc);
    Mesh& mesh = data.meshes[0];
    ASSERT_TRUE(mesh.HasSkin());
    mesh.GenerateVertexBuffer();
    EXPECT_TRUE(Enabled(mesh, 6));
    EXPECT_FALSE(Enabled(mesh, 4));
    EXPECT_FALSE(Enabled(mesh, 5));
}

TEST_F(MeshGL, CopiesShareBuffersUntilOneRegenerates)
{
    ModelData data = Load(W::UnitCube());
    Mesh& first = data.meshes[0];
    first.GenerateVertexBuffer();
    // The copy takes over the GL names and creates no buffers of its own, so both meshes refer to
    // the same objects.
    Mesh copy(first);
    const GLuint vertexArray = first.GetVertexBuffer().GetVertexArray();
    const GLuint vertices = first.GetVertexBuffer().GetVertexBufferName();
    EXPECT_EQ(copy.GetVertexBuffer().GetVertexArray(), vertexArray);
    EXPECT_EQ(copy.GetVertexBuffer().GetVertexBufferName(), vertices);
    EXPECT_EQ(copy.GetVertexBuffer().GetIndexBufferName(), first.GetVertexBuffer().GetIndexBufferName());

    // Regenerating the copy deletes the names the first mesh still holds.
    copy.GenerateVertexBuffer();
    EXPECT_FALSE(glIsVertexArray(vertexArray));
    EXPECT_FALSE(glIsBuffer(vertices));
    // The first mesh isn't told about the deletion and still returns the old name, so it needs its
    // own GenerateVertexBuffer call before it is drawn again.
    EXPECT_EQ(first.GetVertexBuffer().GetVertexArray(), vertexArray);
}
}
