// Fills a model from a parsed model file without GL: the scene tests need
// boxes and meshes, not vertex buffers.
#include "scene/ModelImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/SceneTestModels.hpp"

void ModelImplTestAccess::Fill(ModelImpl& model, const ModelData& data)
{
    model.Adopt(data.aabbMin, data.aabbMax, data.meshes);
}
