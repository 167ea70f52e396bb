// Sample host: loads the engine library by name, as a game would, and shows
// what it can do: math, a small scene (models from files the sample writes,
// a lit material of its own, a directional light with shadows, ambient
// occlusion and a skybox from generated faces), the sample's name, the
// statistics overlay and a textured rectangle over it, a screenshot, a sound.
//
// Usage: sample_host [library [asset directory [output directory]]]
#include "Veyrakon"
#include "ModelFileWriter.hpp"
#include "samples/SampleSound.hpp"

#include <epoxy/gl.h>
#include "stb_image_write.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifndef VK_SAMPLE_ASSET_DIR
#define VK_SAMPLE_ASSET_DIR "assets/"
#endif
#ifndef VK_SAMPLE_SHADER_DIR
#define VK_SAMPLE_SHADER_DIR "shaders/"
#endif
#ifndef VK_SAMPLE_LIBRARY
#define VK_SAMPLE_LIBRARY "libveyrakon_gl32.so"
#endif

namespace
{
const int windowWidth = 640;
const int windowHeight = 400;
const int frameCount = 5;

const char* const vertexSource =
    "#version 150\n"
    "in vec3 aPosition;\n"
    "in vec2 aTexCoord;\n"
    "out vec2 vTexCoord;\n"
    "void main() { vTexCoord = aTexCoord; gl_Position = vec4(aPosition, 1.0); }\n";
const char* const fragmentSource =
    "#version 150\n"
    "uniform sampler2D _MainTex;\n"
    "in vec2 vTexCoord;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = texture(_MainTex, vTexCoord); }\n";

std::string CurrentDirectory()
{
    char directory[PATH_MAX];
    return getcwd(directory, sizeof(directory)) ? std::string(directory) : std::string(".");
}

bool WriteText(const std::string& path, const char* text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

void ShowMath()
{
    Matrix44 projection;
    projection.MakeProjection(60, 1.5f, 0.1f, 100);
    std::printf("Perspective projection (60 degrees, aspect 1.5, near 0.1, far 100):\n");
    projection.Print();

    Quaternion q;
    q.FromAxisAngle(Vec3(0, 1, 0), 90);
    const Vec3 turned = q.Rotate(Vec3(1, 0, 0));
    std::printf("(1, 0, 0) turned 90 degrees about +Y: (%g, %g, %g)\n", turned.x, turned.y, turned.z);
    std::fflush(stdout);
}

// A 64 by 32 gradient written as PNG, then loaded as a mip-mapped sRGB texture.
std::unique_ptr<Texture> ShowTexture(Veyrakon_API& api, const std::string& outputDir)
{
    const int w = 64;
    const int h = 32;
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<unsigned char>(x * 4);
            p[1] = static_cast<unsigned char>(y * 8);
            p[2] = 128;
            p[3] = 255;
        }
    }
    const std::string path = outputDir + "/sample_gradient.png";
    if (!stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4))
    {
        std::printf("Could not write %s\n", path.c_str());
        return nullptr;
    }
    std::unique_ptr<Texture> texture(api.CreateTexture(path, true, true, 0, 1));
    if (texture)
    {
        std::printf("Texture %s: %d x %d\n", path.c_str(), texture->GetWidth(), texture->GetHeight());
    }
    return texture;
}

// Where the texture goes on the screen, top-left origin.
const int rectangleX = 560;
const int rectangleY = 16;

// The 2D work of a frame: the statistics overlay at the top left, the
// sample's name near the bottom, the texture at the top right.
void DrawFrame2D(Renderer* renderer, Texture* texture)
{
    renderer->DrawStatistics();
    renderer->Draw("Veyrakon sample host", nullptr, 1, 5, windowHeight - 30, Vec4(1.0f, 0.85f, 0.2f, 1.0f));
    if (texture)
    {
        renderer->Draw(texture, rectangleX, rectangleY, Vec4(1, 1, 1, 1));
    }
}

// A material whose program is built from two GLSL files found through the
// renderer's shader search directories.
void ShowShader(Veyrakon_API& api, Renderer* renderer, const std::string& outputDir)
{
    if (!WriteText(outputDir + "/sample.vsh", vertexSource) || !WriteText(outputDir + "/sample.fsh", fragmentSource))
    {
        std::printf("Could not write the sample shaders into %s\n", outputDir.c_str());
        return;
    }
    renderer->AddShaderSearchPath(outputDir.c_str());
    std::unique_ptr<Material> material(api.CreateMaterial());
    if (!material)
    {
        return;
    }
    material->SetName("sample material");
    const int code = material->SetShader("sample", "sample", "", "");
    std::printf("Material \"%s\": shader sample (sample.vsh + sample.fsh) -> %d\n", material->GetName(), code);
    std::printf("  %s\n", GetErrorText(code << 8).c_str());
}

// A box of the given size, centred on the origin, as a model file.
std::string WriteBox(const std::string& path, const Vec3& size)
{
    ModelFileWriter::ModelDesc box = ModelFileWriter::UnitCube();
    auto scaled = [&size](const Vec3& v) { return Vec3(v.x * size.x, v.y * size.y, v.z * size.z); };
    box.aabbMin = scaled(box.aabbMin);
    box.aabbMax = scaled(box.aabbMax);
    for (ModelFileWriter::MeshDesc& mesh : box.meshes)
    {
        mesh.aabbMin = scaled(mesh.aabbMin);
        mesh.aabbMax = scaled(mesh.aabbMax);
        for (Vertex& vertex : mesh.vertices)
        {
            vertex.position = scaled(vertex.position);
        }
    }
    ModelFileWriter::WriteFile(path, ModelFileWriter::Write(box));
    return path;
}

// Six 32 by 32 faces of a sky: blue overhead, pale at the horizon, dark below.
std::unique_ptr<Texture> MakeSky(Veyrakon_API& api, const std::string& outputDir)
{
    const char* names[6] = { "sky_nx.png", "sky_px.png", "sky_ny.png", "sky_py.png", "sky_pz.png", "sky_nz.png" };
    std::string paths[6];
    const int size = 32;
    for (int face = 0; face < 6; ++face)
    {
        std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 3);
        for (int y = 0; y < size; ++y)
        {
            // Rows top first: the side faces run from the zenith to the horizon.
            float t = static_cast<float>(y) / (size - 1);
            if (face == 3)
            {
                t = 0;
            }
            else if (face == 2)
            {
                t = 1.4f;
            }
            for (int x = 0; x < size; ++x)
            {
                unsigned char* p = &pixels[(static_cast<size_t>(y) * size + x) * 3];
                const float below = t > 1 ? t - 1 : 0;
                p[0] = static_cast<unsigned char>((70 + 150 * (t > 1 ? 1 : t)) * (1 - below * 1.5f));
                p[1] = static_cast<unsigned char>((120 + 110 * (t > 1 ? 1 : t)) * (1 - below * 1.5f));
                p[2] = static_cast<unsigned char>((200 + 45 * (t > 1 ? 1 : t)) * (1 - below * 1.5f));
            }
        }
        paths[face] = outputDir + "/" + names[face];
        stbi_write_png(paths[face].c_str(), size, size, 3, pixels.data(), size * 3);
    }
    return std::unique_ptr<Texture>(api.CreateTextureCube(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]));
}

// The scene and what it holds; the host owns every object it made.
struct SampleScene
{
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<Light> light;
    std::unique_ptr<Texture> sky;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<Model>> models;

    ~SampleScene()
    {
        // The scene first: the nodes leave it as they go.
        models.clear();
        light.reset();
        camera.reset();
        scene.reset();
    }
};

bool BuildScene(Veyrakon_API& api, Renderer* renderer, const std::string& outputDir, SampleScene& out)
{
    // The scene's material, sample_lit.vsh and sample_lit.fsh: an ambient
    // term in the pass without light, then each light's shadowed diffuse term.
    renderer->AddShaderSearchPath(VK_SAMPLE_SHADER_DIR);
    out.scene.reset(api.CreateScene());
    if (!out.scene)
    {
        return false;
    }
    struct Placed
    {
        const char* name;
        Vec3 size;
        Vec3 position;
        Vec4 colour;
    };
    const Placed placed[] = {
        { "ground", Vec3(14, 0.2f, 14), Vec3(0, -0.1f, 0), Vec4(0.55f, 0.55f, 0.5f, 1) },
        { "crate", Vec3(1.2f, 1.2f, 1.2f), Vec3(-1.6f, 0.6f, 0.4f), Vec4(0.8f, 0.35f, 0.15f, 1) },
        { "tower", Vec3(0.8f, 2.6f, 0.8f), Vec3(0.6f, 1.3f, -1.0f), Vec4(0.25f, 0.45f, 0.8f, 1) },
        { "block", Vec3(1.6f, 0.6f, 0.9f), Vec3(1.9f, 0.3f, 1.2f), Vec4(0.3f, 0.7f, 0.35f, 1) },
    };
    for (const Placed& p : placed)
    {
        const std::string path = WriteBox(outputDir + "/sample_" + p.name + ".model", p.size);
        int error = 0;
        std::unique_ptr<Model> model(api.CreateModel(path, error));
        if (!model || error != 0)
        {
            std::printf("CreateModel(%s): %d (%s)\n", path.c_str(), error, GetErrorText(error << 8).c_str());
            return false;
        }
        std::unique_ptr<Material> material(api.CreateMaterial());
        material->SetName(p.name);
        const int shaderCode = material->SetShader("sample_lit", "sample_lit", "", "");
        if (shaderCode != 0)
        {
            std::printf("SetShader(sample_lit) from %s: %d (%s)\n", VK_SAMPLE_SHADER_DIR, shaderCode,
                        GetErrorText(shaderCode << 8).c_str());
            return false;
        }
        material->SetVector4("tint", p.colour);
        model->SetName(p.name);
        model->SetMaterialForMeshSubstring(material.get(), "");
        model->SetPosition(p.position);
        out.scene->AddModel(model.get());
        out.materials.push_back(std::move(material));
        out.models.push_back(std::move(model));
    }

    out.camera.reset(api.CreateCamera());
    out.camera->SetProjection(45, static_cast<float>(windowWidth) / windowHeight, 0.1f, 100);
    out.camera->LookAt(Vec3(3.5f, 3.2f, 7.5f), Vec3(0, 0.6f, 0), Vec3(0, 1, 0));
    out.scene->AddCamera(out.camera.get());

    out.light.reset(api.CreateLight(Light::Directional));
    out.light->SetDirection(Vec3(-0.6f, -1.0f, -0.45f));
    out.light->SetColor(Vec3(1.0f, 0.95f, 0.85f));
    out.light->SetCastShadow(true, 1024);
    out.scene->AddLight(out.light.get());

    out.sky = MakeSky(api, outputDir);
    out.scene->SetSkybox(out.sky.get());
    renderer->SetSSAO(true, 0.6f, 1.5f);
    std::printf("Scene: %zu models with a lit material, a directional light with a 1024 shadow map, SSAO and a "
                "skybox\n",
                out.models.size());
    return true;
}

// Draws a few frames of the scene with the 2D work over them, reads the
// picture back before the last present and saves it as PNG. Returns false
// when the screenshot could not be written.
bool ShowFrames(Renderer* renderer, Scene* scene, Texture* texture, const std::string& screenshotPath)
{
    renderer->SetClearColor(0.2f, 0.4f, 0.8f);
    auto drawFrame = [&] {
        renderer->Clear();
        renderer->Draw(scene);
        DrawFrame2D(renderer, texture);
        renderer->FinishFrame();
    };
    for (int frame = 0; frame < frameCount; ++frame)
    {
        drawFrame();
        renderer->PresentFrame();
    }

    // The back buffer is undefined after a swap: draw the frame once more and
    // read it before presenting.
    drawFrame();
    const int width = renderer->GetWidth();
    const int height = renderer->GetHeight();
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    renderer->PresentFrame();

    auto pixelAt = [&](int x, int yFromTop) {
        const size_t at = (static_cast<size_t>(height - 1 - yFromTop) * width + x) * 4;
        return std::vector<int>{ pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3] };
    };
    const std::vector<int> centre = pixelAt(width / 2, height / 2);
    const std::vector<int> sky = pixelAt(width / 2, 2);
    std::printf("Drew %d frames of %dx%d; pixel at the centre: (%d, %d, %d, %d), sky at the top: (%d, %d, %d, %d)\n",
                frameCount + 1, width, height, centre[0], centre[1], centre[2], centre[3], sky[0], sky[1], sky[2],
                sky[3]);
    if (texture)
    {
        const std::vector<int> middle =
            pixelAt(rectangleX + texture->GetWidth() / 2, rectangleY + texture->GetHeight() / 2);
        std::printf("Drew the sample's name, the statistics overlay and the texture at (%d, %d); pixel in the "
                    "texture's middle: (%d, %d, %d, %d)\n",
                    rectangleX, rectangleY, middle[0], middle[1], middle[2], middle[3]);
    }

    // OpenGL rows start at the bottom, PNG rows at the top.
    stbi_flip_vertically_on_write(1);
    if (!stbi_write_png(screenshotPath.c_str(), width, height, 4, pixels.data(), width * 4))
    {
        std::printf("Could not write the screenshot %s\n", screenshotPath.c_str());
        return false;
    }
    std::printf("Screenshot: %s\n", screenshotPath.c_str());
    return true;
}
}

int main(int argc, char** argv)
{
    const std::string library = argc > 1 ? argv[1] : VK_SAMPLE_LIBRARY;
    const std::string assetDir = argc > 2 ? argv[2] : VK_SAMPLE_ASSET_DIR;
    const std::string outputDir = argc > 3 ? argv[3] : CurrentDirectory();

    Veyrakon_API api;
    const int loaded = api.LoadEngineLibrary(library);
    std::printf("LoadEngineLibrary(%s): %d\n", library.c_str(), loaded);
    std::printf("  %s\n", GetErrorText(loaded << 8).c_str());
    if (loaded != 0)
    {
        return 1;
    }
    std::printf("Engine library accepted: interface version 23\n");
    ShowMath();

    Renderer* renderer = api.CreateRenderer(assetDir);
    const int opened = renderer ? renderer->OpenWindow(windowWidth, windowHeight, false, 1, true) : 2;
    if (opened != 0)
    {
        std::printf("OpenWindow failed: %d (%s)\n", opened, GetErrorText(opened << 8).c_str());
        return 1;
    }
    renderer->SetWindowTitle("Veyrakon sample");

    const std::unique_ptr<Texture> texture = ShowTexture(api, outputDir);
    ShowShader(api, renderer, outputDir);
    SampleScene scene;
    if (!BuildScene(api, renderer, outputDir, scene))
    {
        return 1;
    }
    const bool saved = ShowFrames(renderer, scene.scene.get(), texture.get(), outputDir + "/sample_screenshot.png");

    std::unique_ptr<Audio> audio(api.CreateAudio());
    PlayGeneratedClip(audio.get(), outputDir);
    std::fflush(stdout);
    return saved ? 0 : 1;
}
