// Sample host: shows what the library can do.
#include "Veyrakon"

#include <epoxy/gl.h>
#include "stb_image_write.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef VK_SAMPLE_ASSET_DIR
#define VK_SAMPLE_ASSET_DIR "assets/"
#endif

namespace
{
const int windowWidth = 320;
const int windowHeight = 200;
const int frameCount = 5;

std::string AbsolutePath(const std::string& name)
{
    char directory[PATH_MAX];
    if (!getcwd(directory, sizeof(directory)))
    {
        return name;
    }
    return std::string(directory) + "/" + name;
}

// Opens a window, clears it to one colour for a few frames, reads a pixel and
// the whole picture back and saves the picture as a PNG. Returns the exit code.
int ShowWindow(const std::string& assetDir, const std::string& screenshotPath)
{
    Renderer* renderer = CreateRenderer(assetDir);
    const int result = renderer->OpenWindow(windowWidth, windowHeight, false, 1, true);
    if (result != 0)
    {
        std::printf("OpenWindow failed: %d (%s)\n", result, GetErrorText(result << 8).c_str());
        return 1;
    }
    renderer->SetWindowTitle("Veyrakon sample");

    const float red = 0.2f;
    const float green = 0.4f;
    const float blue = 0.8f;
    renderer->SetClearColor(red, green, blue);
    for (int frame = 0; frame < frameCount; ++frame)
    {
        renderer->Clear();
        renderer->FinishFrame();
        renderer->PresentFrame();
    }

    // The back buffer is undefined after a swap: draw the frame once more and
    // read it before presenting.
    renderer->Clear();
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

    // OpenGL rows start at the bottom, PNG rows at the top.
    stbi_flip_vertically_on_write(1);
    if (!stbi_write_png(screenshotPath.c_str(), width, height, 4, pixels.data(), width * 4))
    {
        std::printf("Could not write the screenshot %s\n", screenshotPath.c_str());
        return 1;
    }
    std::printf("Screenshot: %s\n", screenshotPath.c_str());
    return 0;
}
}

int main(int argc, char** argv)
{
    std::printf("RendererVersion: %d\n", RendererVersion());

    Matrix44 projection;
    projection.MakeProjection(60, 1.5f, 0.1f, 100);
    std::printf("Perspective projection (60 degrees, aspect 1.5, near 0.1, far 100):\n");
    projection.Print();

    Quaternion q;
    q.FromAxisAngle(Vec3(0, 1, 0), 90);
    const Vec3 turned = q.Rotate(Vec3(1, 0, 0));
    std::printf("(1, 0, 0) turned 90 degrees about +Y: (%g, %g, %g)\n", turned.x, turned.y, turned.z);
    std::fflush(stdout);

    const std::string assetDir = argc > 1 ? argv[1] : VK_SAMPLE_ASSET_DIR;
    const std::string screenshot = argc > 2 ? argv[2] : AbsolutePath("sample_screenshot.png");
    return ShowWindow(assetDir, screenshot);
}
