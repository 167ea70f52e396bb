// Sample host: loads the engine library by name, as a game would, and shows
// what it can do: math, a window cleared to a colour with the sample's name,
// the statistics overlay and a textured rectangle drawn over it, a texture
// and a shader program built from files the sample writes itself, a
// screenshot, a sound.
//
// Usage: sample_host [library [asset directory [output directory]]]
#include "Veyrakon"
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
#ifndef VK_SAMPLE_LIBRARY
#define VK_SAMPLE_LIBRARY "libveyrakon_gl32.so"
#endif

namespace
{
const int windowWidth = 320;
const int windowHeight = 200;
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
const int rectangleX = 240;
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
    const int code = material->SetShader("sample.vsh", "sample.fsh", "", "");
    std::printf("Material \"%s\": shader sample.vsh + sample.fsh -> %d\n", material->GetName(), code);
    std::printf("  %s\n", GetErrorText(code << 8).c_str());
}

// Clears a few frames and draws the 2D work over them, reads the picture
// back before the last present and saves it as PNG. Returns false when the
// screenshot could not be written.
bool ShowFrames(Renderer* renderer, Texture* texture, const std::string& screenshotPath)
{
    const float red = 0.2f;
    const float green = 0.4f;
    const float blue = 0.8f;
    renderer->SetClearColor(red, green, blue);
    for (int frame = 0; frame < frameCount; ++frame)
    {
        renderer->Clear();
        DrawFrame2D(renderer, texture);
        renderer->FinishFrame();
        renderer->PresentFrame();
    }

    // The back buffer is undefined after a swap: draw the frame once more and
    // read it before presenting.
    renderer->Clear();
    DrawFrame2D(renderer, texture);
    renderer->FinishFrame();
    const int width = renderer->GetWidth();
    const int height = renderer->GetHeight();
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    renderer->PresentFrame();

    const size_t center = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
    std::printf("Cleared %d frames of %dx%d to (%g, %g, %g); pixel at the centre: (%d, %d, %d, %d)\n", frameCount,
                width, height, red, green, blue, pixels[center], pixels[center + 1], pixels[center + 2],
                pixels[center + 3]);
    if (texture)
    {
        // The rectangle's middle, in rows counted from the bottom.
        const int x = rectangleX + texture->GetWidth() / 2;
        const int y = height - 1 - (rectangleY + texture->GetHeight() / 2);
        const size_t at = (static_cast<size_t>(y) * width + x) * 4;
        std::printf("Drew the sample's name, the statistics overlay and the texture at (%d, %d); pixel in the "
                    "texture's middle: (%d, %d, %d, %d)\n",
                    rectangleX, rectangleY, pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]);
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
    const bool saved = ShowFrames(renderer, texture.get(), outputDir + "/sample_screenshot.png");

    std::unique_ptr<Audio> audio(api.CreateAudio());
    PlayGeneratedClip(audio.get(), outputDir);
    std::fflush(stdout);
    return saved ? 0 : 1;
}
