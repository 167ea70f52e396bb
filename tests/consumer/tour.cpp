// A lit, shadowed cube with text and a texture over it, drawn until Escape
// or for as many frames as the first argument says. Run it in a directory
// that holds cube.model.
#include <Veyrakon>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const long frames = argc > 1 ? std::atol(argv[1]) : -1; // -1: until Escape
    if (RendererVersion() != 23)
    {
        return 1;
    }
    Renderer* renderer = CreateRenderer(ASSET_DIR);
    const int opened = renderer->OpenWindow(1280, 720, false, 1, true);
    if (opened != 0)
    {
        std::printf("OpenWindow: %s\n", GetErrorText(opened << 8).c_str());
        return 1;
    }
    renderer->AddShaderSearchPath(EXAMPLE_DIR); // where sample_lit.vsh and .fsh are

    Scene* scene = CreateScene(); // the newest scene: fill it before creating another
    int error = 0;
    Model* cube = CreateModel("cube.model", error);
    if (error != 0)
    {
        std::printf("cube.model: %s\n", GetErrorText(error << 8).c_str());
        return 1;
    }
    Material* lit = CreateMaterial();
    const int shaderError = lit->SetShader("sample_lit", "sample_lit", "", "");
    if (shaderError != 0)
    {
        std::printf("sample_lit: %s\n", GetErrorText(shaderError << 8).c_str());
        return 1;
    }
    lit->SetVector4("tint", Vec4(0.9f, 0.5f, 0.2f, 1));
    cube->SetMaterialForMeshSubstring(lit, ""); // every mesh of the model
    scene->AddModel(cube);

    Camera* camera = CreateCamera();
    camera->SetProjection(45, 1280.0f / 720.0f, 0.1f, 100);
    camera->LookAt(Vec3(2, 2, 4), Vec3(0, 0, 0), Vec3(0, 1, 0));
    scene->AddCamera(camera);

    Light* sun = CreateLight(Light::Directional);
    sun->SetDirection(Vec3(-0.5f, -1, -0.3f));
    sun->SetColor(Vec3(1, 1, 1));
    sun->SetCastShadow(true, 1024); // a 1024 x 1024 shadow map
    scene->AddLight(sun);

    // Mip-mapped, sRGB, wrap 0 (repeat; 1 clamps), filter 1 (linear; 0 nearest).
    Texture* checker = CreateTexture(ASSET_DIR "/textures/checker.png", true, true, 0, 1);
    KeyboardInput* keyboard = CreateKeyboardInput();

    for (long frame = 0; frame != frames && !keyboard->IsKeyDown(KeyEscape); ++frame)
    {
        renderer->Draw(scene);                                         // cameras, shadows, post effects
        renderer->Draw("hello", nullptr, 2, 10, 10, Vec4(1, 1, 1, 1)); // built-in font at scale 2
        renderer->Draw(checker, 10, 60, Vec4(1, 1, 1, 1));             // at its own size, white tint
        renderer->FinishFrame();                                       // the 2D work on top
        renderer->PresentFrame();                                      // events, hot reload, swap
    }

    // Nodes may go before or after the scene; a material or texture only
    // after the last frame that draws with it.
    delete scene;
    delete cube;
    delete camera;
    delete sun;
    delete lit;
    delete checker;
    delete keyboard;
    return 0;
}
