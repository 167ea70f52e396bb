// A host that loads the engine through the loader, opens a window, draws a
// frame, starts a clip and returns from main while the clip plays. Its loader
// object goes with main's locals, after which the process ends while the
// threads of SDL and OpenAL may still wake: the end must be clean.
//
// Usage: loader_exit_host library assets output-directory keep|delete
//   keep:   the Audio object is still alive when main returns
//   delete: the Audio object is deleted first, as a tidy host does
#include "Veyrakon"
#include "samples/SampleSound.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
Audio* keptAudio = nullptr;
}

int main(int argc, char** argv)
{
    if (argc != 5 || (std::strcmp(argv[4], "keep") != 0 && std::strcmp(argv[4], "delete") != 0))
    {
        std::fprintf(stderr, "usage: %s library assets output-directory keep|delete\n", argv[0]);
        return 2;
    }
    const bool keepAudio = std::strcmp(argv[4], "keep") == 0;

    Veyrakon_API api;
    const int loaded = api.LoadEngineLibrary(argv[1]);
    if (loaded != 0)
    {
        std::printf("LoadEngineLibrary: %d\n", loaded);
        return 3;
    }
    Renderer* renderer = api.CreateRenderer(argv[2]);
    const int opened = renderer ? renderer->OpenWindow(64, 64, false, 1, true) : -1;
    if (opened != 0)
    {
        std::printf("OpenWindow: %d\n", opened);
        return 4;
    }
    renderer->Clear();
    renderer->FinishFrame();
    renderer->PresentFrame();

    std::unique_ptr<Audio> audio(api.CreateAudio());
    if (!PlayGeneratedClip(audio.get(), argv[3]))
    {
        return 5;
    }
    if (keepAudio)
    {
        // Still alive when main returns, on purpose (and still reachable).
        keptAudio = audio.release();
    }
    std::fflush(stdout);
    return 0;
}
