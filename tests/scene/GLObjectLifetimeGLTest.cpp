// What models, scene loads, reloads and lights leave behind on the GPU: each
// case runs 200 times on the shared renderer, and afterwards the context holds
// as many buffers, textures, framebuffers, renderbuffers and vertex arrays as
// before. Old vertex buffers that models served from the cache still draw
// with stay alive until the last of those models goes.
#include "scene/SceneImpl.hpp"

#include "ModelFileWriter.hpp"
#include "scene/LightImpl.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/ModelImpl.hpp"
#include "renderers/opengl/VertexBuffer.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLObjectCount.hpp"
#include "support/RendererFixture.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Compares snapshots of the live GL object counts around model, scene, light and reload
// operations. The fixture writes model files into a directory of its own and creates models from
// them. One helper repeats an operation and expects equal counts, while the last two tests hold
// several models of one path and check exact differences as these are dropped. Order matters: the
// first model of a path is created before the baseline and outlives the later ones.
VK_RENDERER_TEST_MAIN(16, 16)

namespace
{
typedef ModelFileWriter W;

const int cycles = 200;

class GLObjectLifetimeTest : public rendertest::RendererTest
{
protected:
    std::string WriteModel(const std::string& name, const W::ModelDesc& desc)
    {
        dir.Write(name, W::Write(desc));
        return dir.File(name);
    }

    static std::unique_ptr<ModelImpl> Create(const std::string& path)
    {
        // Starts at a value other than 0, so the check passes only if CreateModel reports success
        // itself.
        int error = -1;
        std::unique_ptr<ModelImpl> model(static_cast<ModelImpl*>(CreateModel(path, error)));
        EXPECT_EQ(error, 0) << path;
        return model;
    }

    // Once to warm up what is made once (caches, watches), then the cycles.
    static void ExpectNoGrowth(const std::string& what, const std::function<void()>& cycle)
    {
        CaptureOutput quiet;
        cycle();
        // Taken after the warm-up, so one object left per cycle shows as a difference of 200.
        const GLObjectCount before = GLObjectCount::Take();
        for (int i = 0; i < cycles; ++i)
        {
            cycle();
        }
        const GLObjectCount after = GLObjectCount::Take();
        quiet.Take();
        EXPECT_EQ(before, after) << what;
        // GL keeps an error flag until it is read, so this covers the warm-up cycle too.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
    }

    // Outlives the models, which are locals of the test bodies.
    TempDir dir;
};

TEST_F(GLObjectLifetimeTest, RepeatedCyclesLeaveNoObjectsBehind)
{
    const std::string cube = WriteModel("cube.model", W::UnitCube());
    // Held to the end, so the cycles below never create or delete the only model of this path.
    std::unique_ptr<ModelImpl> first = Create(cube);
    dir.Write("cube.scene", "model box\npath " + cube + "\n");
    const std::string scenePath = dir.File("cube.scene");

    // The returned pointer is a temporary, so the model is deleted at the end of the statement.
    ExpectNoGrowth("a cached model made and deleted", [&] { Create(cube); });
    ExpectNoGrowth("a scene loaded and deleted", [&] {
        std::unique_ptr<SceneImpl> scene(static_cast<SceneImpl*>(CreateScene()));
        EXPECT_TRUE(scene->LoadFromFile(scenePath));
        // A scene that loaded nothing would leave nothing behind either, so the model has to be
        // there.
        EXPECT_EQ(scene->GetModels().size(), 1u);
    });
    for (int type : { Light::Directional, Light::Spot })
    {
        ExpectNoGrowth("a shadow-casting light of type " + std::to_string(type) + " made and deleted", [type] {
            std::unique_ptr<Light> light(CreateLight(type));
            light->SetCastShadow(true, 64);
            // Changes the value while shadows are already on, so each cycle covers replacing as
            // well as deleting.
            light->SetCastShadow(true, 32);
        });
    }

    const struct
    {
        const char* name;
        W::ModelDesc desc;
    } reloads[] = {
        { "plain.model", W::UnitCube() },
        { "skinned.model", W::SkinnedStrip() },
        { "morph.model", W::MorphPair() },
    };
    for (const auto& reload : reloads)
    {
        const std::string path = WriteModel(reload.name, reload.desc);
        std::unique_ptr<ModelImpl> listed = Create(path);
        ExpectNoGrowth(std::string("reloads of ") + reload.name, [&] { ModelImpl::Reload(path); });
        ASSERT_EQ(listed->GetMeshes().size(), ModelImpl::GetCached(path)->GetMeshes().size()) << reload.name;
        // Steady counts do not tell which buffers the listed model holds; equal names show that it
        // follows the reloads.
        EXPECT_EQ(listed->GetMeshes()[0].GetVertexBuffer().GetVertexArray(),
                  ModelImpl::GetCached(path)->GetMeshes()[0].GetVertexBuffer().GetVertexArray())
            << reload.name;
    }
}

TEST_F(GLObjectLifetimeTest, ModelsServedFromTheCacheHoldOneCombinedBuffer)
{
    const std::string path = WriteModel("served.model", W::ManyMeshes(2));
    std::unique_ptr<ModelImpl> listed = Create(path);
    // Already includes what the listed model holds, so the differences below come from the served
    // models alone.
    const GLObjectCount none = GLObjectCount::Take();
    std::vector<std::unique_ptr<ModelImpl>> served;
    for (int i = 0; i < 50; ++i)
    {
        served.push_back(Create(path));
    }
    GLObjectCount now = GLObjectCount::Take();
    EXPECT_EQ(now.vertexArrays - none.vertexArrays, 1);
    // One vertex and one index buffer for all 50 models; separate ones would make 100.
    EXPECT_EQ(now.buffers - none.buffers, 2);

    // One model of them gets a buffer of its own; the rest keep theirs.
    CaptureOutput quiet;
    served[7]->SetMaterialForMesh(MaterialImpl::GetDefaultMaterial(), "part0");
    quiet.Take();
    now = GLObjectCount::Take();
    EXPECT_EQ(now.vertexArrays - none.vertexArrays, 2);
    EXPECT_EQ(now.buffers - none.buffers, 4);

    // Keeps models 0 to 7: seven sharing the buffer and number 7 with its own, so deleting 42
    // frees nothing.
    served.resize(8);
    EXPECT_EQ(GLObjectCount::Take(), now) << "seven models still hold the shared buffer";
    // Model 7 goes with its own buffer, while model 0 alone keeps the shared one alive.
    served.resize(1);
    now = GLObjectCount::Take();
    EXPECT_EQ(now.vertexArrays - none.vertexArrays, 1);
    EXPECT_EQ(now.buffers - none.buffers, 2);
    served.clear();
    EXPECT_EQ(GLObjectCount::Take(), none);
}

TEST_F(GLObjectLifetimeTest, OldMeshBuffersLiveUntilTheirLastModelGoes)
{
    const std::string path = WriteModel("shared.model", W::ManyMeshes(2));
    std::unique_ptr<ModelImpl> listed = Create(path);
    std::unique_ptr<ModelImpl> copy = Create(path);
    const VertexBuffer& old = copy->GetMeshes()[1].GetVertexBuffer();
    const GLuint names[3] = { old.GetVertexArray(), old.GetVertexBufferName(), old.GetIndexBufferName() };

    CaptureOutput quiet;
    // Reloads twice, so the copy's buffers are two reads old and not merely the set replaced last.
    ModelImpl::Reload(path);
    ModelImpl::Reload(path);
    quiet.Take();
    // Unless the listed model has moved on, the old buffers would still be current and the checks
    // below would prove nothing.
    ASSERT_NE(listed->GetMeshes()[1].GetVertexBuffer().GetVertexArray(), names[0]);
    // The copy still draws with the first read's buffers.
    EXPECT_EQ(copy->GetMeshes()[1].GetVertexBuffer().GetVertexArray(), names[0]);
    EXPECT_TRUE(glIsVertexArray(names[0]));
    EXPECT_TRUE(glIsBuffer(names[1]));
    EXPECT_TRUE(glIsBuffer(names[2]));

    const GLObjectCount before = GLObjectCount::Take();
    copy.reset();
    const GLObjectCount after = GLObjectCount::Take();
    // Two meshes of a vertex array, a vertex buffer and an index buffer each,
    // and the copy's combined buffer.
    EXPECT_EQ(before.vertexArrays - after.vertexArrays, 3);
    // 2 meshes x 2 buffers, plus 2 for the combined one, makes 6.
    EXPECT_EQ(before.buffers - after.buffers, 6);
    EXPECT_TRUE(glIsVertexArray(listed->GetMeshes()[1].GetVertexBuffer().GetVertexArray()));
}
}
