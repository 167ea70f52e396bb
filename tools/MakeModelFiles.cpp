// Writes the project's binary model files: a unit cube, a many-mesh model, a
// skinned strip with two joints and one animation, and a morph pair, into the
// directory given; with --large MB also a static model of at least MB
// megabytes of vertex data.
//
//   make_model_files <directory> [--large <MB>]
#include "ModelFileWriter.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--large") == 0))
    {
        std::fprintf(stderr, "usage: %s <directory> [--large <MB>]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const struct
    {
        const char* name;
        ModelFileWriter::ModelDesc model;
    } files[] = {
        { "cube.model", ModelFileWriter::UnitCube() },
        { "many_meshes.model", ModelFileWriter::ManyMeshes(16) },
        { "skinned_strip.model", ModelFileWriter::SkinnedStrip() },
        { "morph_pair.model", ModelFileWriter::MorphPair() },
    };
    for (const auto& file : files)
    {
        const std::string path = dir + "/" + file.name;
        if (!ModelFileWriter::WriteFile(path, ModelFileWriter::Write(file.model)))
        {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    if (argc == 4)
    {
        const long megabytes = std::strtol(argv[3], nullptr, 10);
        if (megabytes <= 0)
        {
            std::fprintf(stderr, "--large needs a positive size in MB\n");
            return 2;
        }
        const std::string path = dir + "/large.model";
        const size_t size = ModelFileWriter::WriteLargeFile(path, static_cast<size_t>(megabytes) << 20);
        if (size == 0)
        {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s (%zu bytes)\n", path.c_str(), size);
    }
    return 0;
}
