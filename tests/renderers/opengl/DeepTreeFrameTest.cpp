// A frame of a scene whose only model hangs at the bottom of a parent chain
// 200,000 nodes deep, drawn with Renderer::Draw on a thread with a 1 MB
// stack: no walk of the frame (transforms, dirty flags, visibility, cameras)
// may recurse as deep as the tree, and the model still shows.
#include "ModelFileWriter.hpp"
#include "renderers/opengl/RendererImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "support/RendererFixture.hpp"
#include "support/StackThread.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
class DeepTreeFrameTest : public rendertest::RendererTest
{
};

TEST_F(DeepTreeFrameTest, AModelUnderA200000DeepChainIsDrawnOnA1MBStack)
{
    TempDir dir;
    dir.Write("cube.mdl", ModelFileWriter::Write(ModelFileWriter::UnitCube()));
    std::unique_ptr<Scene> scene(CreateScene());
    int error = -1;
    std::unique_ptr<Model> model(CreateModel(dir.File("cube.mdl"), error));
    ASSERT_TRUE(scene && model && error == 0);
    std::unique_ptr<Material> material(CreateMaterial());
    ASSERT_EQ(material->SetShader("unlit", "unlit", "", ""), 0);
    material->SetVector4("tint", Vec4(0, 1, 0, 1));
    model->SetMaterialForMeshSubstring(material.get(), "");
    std::unique_ptr<Camera> camera(CreateCamera());
    camera->SetProjection(60, 1, 0.5f, 50);
    camera->LookAt(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));

    // Bottom up, each new node taking the chain built so far, while no scene
    // is current: the chain joins the scene's tree in one step.
    std::vector<std::unique_ptr<SceneGraphNode>> chain;
    SceneGraphNode::SetScene(nullptr);
    SceneGraphNode* top = model.get();
    top->AddChild(camera.get());
    for (int i = 0; i < 200000; ++i)
    {
        chain.emplace_back(new SceneGraphNode());
        chain.back()->AddChild(top);
        top = chain.back().get();
    }
    scene->GetRootNode()->AddChild(top);
    SceneGraphNode::SetScene(scene.get());

    Renderer().SetClearColor(0, 0, 0);
    // The context moves to the small-stack thread for the frame and back.
    GLTestContext::ReleaseCurrent();
    const bool ran = stackthread::RunWithStack(1u << 20, [&] {
        rendertest::Get().context->MakeCurrent();
        Renderer().Clear();
        Renderer().Draw(scene.get());
        Renderer().FinishFrame();
        GLTestContext::ReleaseCurrent();
    });
    rendertest::Get().context->MakeCurrent();
    ASSERT_TRUE(ran);
    const std::vector<uint8_t> centre = ScreenPixel(Width() / 2, Height() / 2);
    EXPECT_EQ(centre[0], 0);
    EXPECT_GT(centre[1], 200);

    scene.reset();
    model.reset();
    camera.reset();
    chain.clear();
}
}

VK_RENDERER_TEST_MAIN(64, 64)
