// Feeds arbitrary bytes to the model file reader, then plays and updates the
// animations of whatever it accepted, with a clock that steps forward.
#include "scene/ModelFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
double now = 0;
double StepClock()
{
    now += 0.25;
    return now;
}
}

// The reader logs every rejected file; libFuzzer reports on standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0)
    {
        dup2(devNull, 1);
        close(devNull);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so a read past it leaves the allocation.
    std::vector<uint8_t> bytes(data, data + size);
    ModelData model;
    const int result = ModelFile::Parse(bytes.data(), bytes.size(), "fuzz", model);
    if (result != 0 && result != 12 && result != 13)
    {
        __builtin_trap();
    }
    if (result != 0)
    {
        return 0;
    }
    Mesh::SetClock(StepClock);
    now = 1000;
    for (Mesh& mesh : model.meshes)
    {
        for (const Face& face : mesh.GetFaces())
        {
            if (face.a >= mesh.GetVertices().size() || face.b >= mesh.GetVertices().size() ||
                face.c >= mesh.GetVertices().size())
            {
                __builtin_trap();
            }
        }
        if (mesh.HasMorphTargets() && !mesh.GetMorphTarget1().empty() &&
            mesh.GetMorphTarget1().size() != mesh.GetVertices().size())
        {
            __builtin_trap();
        }
        mesh.PlayAnimation(0, 0);
        for (int i = 0; i < 8; ++i)
        {
            mesh.UpdateAnimation();
        }
    }
    Mesh::SetClock(nullptr);
    return 0;
}
