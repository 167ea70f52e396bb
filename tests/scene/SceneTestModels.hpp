// Models for the scene tests, made from model-file bytes without GL: a file
// box and meshes of one triangle each with boxes of their own.
#ifndef VK_TESTS_SCENE_TEST_MODELS_HPP
#define VK_TESTS_SCENE_TEST_MODELS_HPP

#include "ModelFileWriter.hpp"
#include "scene/ModelFile.hpp"
#include "scene/ModelImpl.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct ModelImplTestAccess
{
    // Gives the model the file's box and meshes, the model owning them.
    static void Fill(ModelImpl& model, const ModelData& data);
};

namespace scenetest
{
struct MeshSpec
{
    std::string name;
    Vec3 min;
    Vec3 max;
    bool morphTarget = false;
};

inline std::unique_ptr<ModelImpl> MakeModel(const std::string& name, const Vec3& min, const Vec3& max,
                                            const std::vector<MeshSpec>& meshes)
{
    ModelFileWriter::ModelDesc desc;
    desc.aabbMin = min;
    desc.aabbMax = max;
    for (const MeshSpec& spec : meshes)
    {
        ModelFileWriter::MeshDesc mesh = ModelFileWriter::Grid(spec.name, 3, 1);
        mesh.aabbMin = spec.min;
        mesh.aabbMax = spec.max;
        mesh.isMorphTarget = spec.morphTarget ? 1 : 0;
        desc.meshes.push_back(mesh);
    }
    const std::string bytes = ModelFileWriter::Write(desc);
    ModelData data;
    EXPECT_EQ(0, ModelFile::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name, data));
    std::unique_ptr<ModelImpl> model(new ModelImpl());
    model->SetName(name);
    ModelImplTestAccess::Fill(*model, data);
    return model;
}

// A model of one mesh whose box is the model's.
inline std::unique_ptr<ModelImpl> MakeBox(const std::string& name, const Vec3& min, const Vec3& max)
{
    return MakeModel(name, min, max, { { name + "_mesh", min, max } });
}
}

#endif
