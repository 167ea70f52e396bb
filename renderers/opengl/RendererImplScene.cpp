// Renderer scene frame: Renderer::Draw with a scene runs its camera passes
// (render-texture cameras, then each screen camera with its shadow maps) and
// the post effects; Renderer::FinishFrame draws what a pass listed, then the
// 2D queues.
#include "renderers/opengl/RendererImpl.hpp"

#include "core/AddressIndex.hpp"
#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "scene/CameraImpl.hpp"
#include "scene/LightImpl.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/Mesh.hpp"
#include "scene/ModelImpl.hpp"
#include "scene/SceneImpl.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Where a cube camera looks for each face, and its up vector.
struct CubeFace
{
    Vec3 direction;
    Vec3 up;
};

// The index must be 0 to 5, as it is not checked here; RenderRTCameras keeps to that range with
// its loop over six faces.
const CubeFace& GetCubeFace(int face)
{
    static const CubeFace faces[6] = {
        { Vec3(1, 0, 0), Vec3(0, -1, 0) },  { Vec3(-1, 0, 0), Vec3(0, -1, 0) }, { Vec3(0, 1, 0), Vec3(0, 1, 0) },
        { Vec3(0, -1, 0), Vec3(0, 1, 0) },  { Vec3(0, 0, -1), Vec3(0, -1, 0) }, { Vec3(0, 0, 1), Vec3(0, -1, 0) },
    };
    return faces[face];
}

// The distinct models of the meshes that have a generated combined buffer,
// in list order (the instanced draw passes over the others).
std::vector<ModelImpl*> DistinctModels(const SceneImpl::VisibleList& meshes)
{
    // The meshes of one model are usually listed one after the other: those
    // repeats go first. The rest are told apart in an index kept between
    // calls (host thread only), which a pass over ten thousand models fills
    // without growing.
    std::vector<ModelImpl*> models;
    for (const SceneImpl::VisibleMesh& entry : meshes)
    {
        ModelImpl* model = entry.model;
        if (model && entry.modelCombined && (models.empty() || models.back() != model))
        {
            models.push_back(model);
        }
    }
    if (models.size() < 2)
    {
        return models;
    }
    static AddressIndex seen;
    seen.Clear();
    seen.Reserve(models.size());
    size_t kept = 0;
    for (ModelImpl* model : models)
    {
        if (seen.Insert(model, kept))
        {
            models[kept++] = model;
        }
    }
    models.resize(kept);
    return models;
}

// The depth or shadow draw of a pass: the models that share a combined buffer
// instanced with the plain program, then one by one the meshes that draw was
// not for, skinned ones with the skin program. What each mesh needs is in
// its list entry, so the meshes the instanced draw covered are not visited.
void DrawDepthMeshes(const SceneImpl::VisibleList& meshes, Shader& plain, Shader& skinned)
{
    plain.Use();
    RenderModelsInstanced(DistinctModels(meshes), &plain);
    for (const SceneImpl::VisibleMesh& entry : meshes)
    {
        if (entry.skinned)
        {
            skinned.Use();
            entry.mesh->Render(&skinned, nullptr);
        }
        else if (!entry.modelCombined)
        {
            plain.Use();
            entry.mesh->Render(&plain, nullptr);
        }
    }
}

// A list in front-to-back order visits its meshes' records in no order the
// hardware can guess: each is asked for a few meshes before its turn, the
// mesh object first (it holds where its record is), then the record and the
// model's world matrix.
void PrefetchAhead(const SceneImpl::VisibleList& meshes, size_t i)
{
    constexpr size_t objectAhead = 16, recordAhead = 8;
    const size_t count = meshes.size();
    if (i + objectAhead < count)
    {
        __builtin_prefetch(meshes[i + objectAhead].mesh);
    }
    if (i + recordAhead < count)
    {
        const SceneImpl::VisibleMesh& ahead = meshes[i + recordAhead];
        ahead.mesh->PrefetchForDraw();
        if (ahead.model)
        {
            __builtin_prefetch(ahead.model->GetWorldTransform().m);
            __builtin_prefetch(ahead.model->GetWorldTransform().m + 15);
        }
    }
}

// Whether the draw of mesh i can keep all that the draw of mesh j left in its
// program but the world matrix: the same material (whose program the entries
// name), and neither mesh skinned or morphing.
bool SharesDrawState(const SceneImpl::VisibleList& meshes, const std::vector<Mesh::RepeatRecord>& records, size_t i,
                     size_t j)
{
    return meshes[i].shader == meshes[j].shader && records[i].material == records[j].material && records[i].rigid &&
           records[j].rigid;
}

// A float's bits as an unsigned number that orders as the float does.
std::uint32_t OrderedBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}
}

// The distances' ordered bits are sorted with their list positions a byte at
// a time from the lowest; each pass keeps the order of the one before, so
// equal distances stay in list order.
void SortByDistance(SceneImpl::VisibleList& meshes, const Vec3& eye, bool nearFirst, FrameRecord& frame)
{
    FrameRecord::SortKeys& keys = frame.sortKeys;
    FrameRecord::SortKeys& scratch = frame.sortScratch;
    SceneImpl::VisibleList& sorted = frame.sortedMeshes;
    const size_t count = meshes.size();
    if (count < 2)
    {
        return;
    }
    keys.resize(count);
    scratch.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        SceneImpl::VisibleMesh& entry = meshes[i];
        entry.distance = entry.model ? DistanceSquared(entry.modelPosition, eye) : 0.0f;
        const float key = nearFirst ? entry.distance : -entry.distance;
        // Past the bits of every number, infinity included.
        const std::uint32_t bits = key == key ? OrderedBits(key) : 0xffffffffu;
        keys[i] = { bits, static_cast<std::uint32_t>(i) };
    }
    for (int shift = 0; shift < 32; shift += 8)
    {
        size_t start[257] = {};
        for (const std::pair<std::uint32_t, std::uint32_t>& key : keys)
        {
            ++start[((key.first >> shift) & 0xffu) + 1];
        }
        if (start[((keys.front().first >> shift) & 0xffu) + 1] == count)
        {
            continue; // every key has this byte alike
        }
        for (int digit = 0; digit < 256; ++digit)
        {
            start[digit + 1] += start[digit];
        }
        for (const std::pair<std::uint32_t, std::uint32_t>& key : keys)
        {
            scratch[start[(key.first >> shift) & 0xffu]++] = key;
        }
        keys.swap(scratch);
    }
    sorted.clear();
    for (const std::pair<std::uint32_t, std::uint32_t>& key : keys)
    {
        sorted.push_back(meshes[key.second]);
    }
    meshes.swap(sorted);
}


void RenderModelsInstanced(const std::vector<ModelImpl*>& models, Shader* shader)
{
    // Models with a generated combined buffer, grouped by what the buffer
    // holds (not by the spelling of the path, which two files can share and
    // one file can have many of), so that the first model's buffer draws the
    // whole group. Groups in the order of their first model, each in input
    // order. Models of one file mostly come one after the other: the group
    // of the previous model is tried before the index. The index and the
    // groups are kept between calls (host thread only), so a pass allocates
    // only when it makes more or bigger groups than any before.
    static AddressIndex groupOf;
    static std::vector<std::vector<ModelImpl*>> groups;
    static std::vector<Matrix44> matrices;
    groupOf.Clear();
    size_t groupCount = 0;
    const void* lastShape = nullptr;
    std::vector<ModelImpl*>* lastGroup = nullptr;
    // Models lie scattered over the heap: each one's object, record and
    // combined buffer are asked for a few models before its turn.
    constexpr size_t objectAhead = 12, recordAhead = 6, combinedAhead = 3;
    const size_t modelCount = models.size();
    for (size_t i = 0; i < modelCount; ++i)
    {
        if (i + objectAhead < modelCount)
        {
            models[i + objectAhead]->PrefetchForInstancing(ModelImpl::InstancingStep::Object);
        }
        if (i + recordAhead < modelCount)
        {
            models[i + recordAhead]->PrefetchForInstancing(ModelImpl::InstancingStep::Record);
        }
        if (i + combinedAhead < modelCount)
        {
            models[i + combinedAhead]->PrefetchForInstancing(ModelImpl::InstancingStep::Buffer);
        }
        ModelImpl* model = models[i];
        const void* shape = model->GetCombinedShape();
        if (!shape)
        {
            continue;
        }
        if (shape != lastShape)
        {
            size_t group = groupCount;
            if (const size_t* found = groupOf.Find(shape))
            {
                group = *found;
            }
            else
            {
                groupOf.Insert(shape, group);
                if (groups.size() == groupCount)
                {
                    groups.emplace_back();
                }
                groups[groupCount++].clear();
            }
            lastShape = shape;
            lastGroup = &groups[group];
        }
        lastGroup->push_back(model);
    }
    if (groupCount == 0)
    {
        return;
    }
    // Combined buffers have no morph targets; weights that a morphing mesh
    // left in the program would pull their vertices towards the origin.
    static const std::string morphWeightsName = "morphWeights";
    shader->SetVector3(morphWeightsName, Vec3());
    for (size_t g = 0; g < groupCount; ++g)
    {
        const std::vector<ModelImpl*>& group = groups[g];
        matrices.clear();
        const size_t groupSize = group.size();
        for (size_t i = 0; i < groupSize; ++i)
        {
            if (i + objectAhead < groupSize)
            {
                const float* ahead = group[i + objectAhead]->GetWorldTransform().m;
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 15);
            }
            matrices.push_back(group[i]->GetWorldTransform());
        }
        const int count = static_cast<int>(matrices.size());
        const VertexBuffer& buffer = group.front()->GetVertexBuffer();
        for (int first = 0; first < count; first += maxInstances)
        {
            const int batch = std::min(maxInstances, count - first);
            UploadModelMatrices(matrices.data() + first, batch, shader);
            shader->BeginDraw();
            buffer.Bind();
            buffer.DrawInstanced(batch);
        }
    }
}

void RendererImpl::Draw(Scene* scene)
{
    GLStateCache::BeginOperation();
    if (!RequireOpen("Draw"))
    {
        return;
    }
    if (!scene)
    {
        Print("Draw: Tried to draw a scene without a valid scene pointer.");
        return;
    }
    SceneImpl* sceneImpl = dynamic_cast<SceneImpl*>(scene);
    if (!sceneImpl)
    {
        Print("Draw: Tried to draw a scene that this renderer did not create.");
        return;
    }
    PushGroupMarker("Draw scene");
    // The host may have left any fixed-function state since the last call;
    // the passes expect the renderer's own.
    GfxDevice& device = GetGfxDevice();
    device.SetBlendMode(GfxDevice::BlendOff);
    device.SetDepthTest(GfxDevice::DepthLessOrEqualWrite);
    device.SetRasterizerState(GfxDevice::CullBackCCW);
    device.SetSRGBWrite(true);
    // The transforms, lights and boxes brought up to date, and the tree's
    // models and cameras found, after all the host's changes. Nothing the
    // passes do changes the tree or a camera's target: what this finds
    // serves every pass.
    SceneImpl::TreeNodes& tree = sceneTree;
    sceneImpl->PrepareFrame(tree);
    textureCameras.clear();
    screenCameras.clear();
    for (CameraImpl* camera : tree.cameras)
    {
        (camera->GetTargetTexture() != nullptr ? textureCameras : screenCameras).push_back(camera);
    }
    RenderRTCameras(sceneImpl, tree, textureCameras);
    RenderSceneCameras(sceneImpl, tree, screenCameras);
    // The GL driver holds this frame's memory now: the pin goes above it.
    heapPin.Follow();
    tree.models.clear();
    tree.cameras.clear();
    textureCameras.clear();
    screenCameras.clear();

    device.SetDepthTest(GfxDevice::DepthOff);
    ClearDisabledEffects();
    if (bloomEnabled)
    {
        RenderBloom();
    }
    if (ssaoEnabled)
    {
        // Without a camera there is no field of view: the occlusion keeps
        // what it holds, and the tone map still runs.
        CameraImpl* camera = sceneImpl->FindActiveCamera();
        if (camera)
        {
            RenderSSAO(camera->GetFovDegrees());
        }
    }
    ToneMap(true);
    PopGroupMarker();
    CheckGLError("Draw Scene end");
}

// Call this after the camera has its final orientation. It does not refresh frame.viewProjection,
// which stays that of the previous camera until ApplySharedShaderParams runs.
void RendererImpl::SetFrameCamera(CameraImpl* camera)
{
    frame.view = camera->GetView();
    frame.projection = camera->GetProjection();
    frame.cameraPosition = camera->GetPosition();
}

void RendererImpl::RenderRTCameras(SceneImpl* scene, const SceneImpl::TreeNodes& tree,
                                   const std::vector<CameraImpl*>& cameras)
{
    GfxDevice& device = GetGfxDevice();
    for (CameraImpl* camera : cameras)
    {
        scene->SetActiveCamera(camera);
        TextureImpl* target = scene->GetActiveCamera()->GetTargetTexture();
        frame.skybox = scene->GetSkybox();
        const int faces = target->IsCube() ? 6 : 1;
        for (int face = 0; face < faces; ++face)
        {
            device.SetRenderTarget(target, face);
            device.ClearColorAndDepth();
            if (target->IsCube())
            {
                const Vec3 p = camera->GetPosition();
                const CubeFace& look = GetCubeFace(face);
                camera->LookAt(p, p + look.direction * 2000, look.up);
            }
            SetFrameCamera(camera);
            scene->CollectVisibleMeshes(tree.models, frame.opaqueMeshes, frame.transparentMeshes);
            if (frame.skybox)
            {
                RenderSkybox();
            }
            DrawPass();
        }
        // What materials and 2D drawing sample of a multisampled target.
        target->Resolve();
    }
}

void RendererImpl::RenderSceneCameras(SceneImpl* scene, const SceneImpl::TreeNodes& tree,
                                      const std::vector<CameraImpl*>& cameras)
{
    Assert(scene != nullptr, "sceneImpl is null.");
    GfxDevice& device = GetGfxDevice();
    TextureImpl* hdr = &builtins.GetTarget(BuiltinTarget::Hdr);
    for (CameraImpl* camera : cameras)
    {
        RenderShadows(scene, tree, camera);
        device.SetRenderTarget(hdr, 0);
        scene->SetActiveCamera(camera);
        device.ClearColorAndDepth();
        SetFrameCamera(camera);
        frame.skybox = scene->GetSkybox();
        scene->CollectVisibleMeshes(tree.models, frame.opaqueMeshes, frame.transparentMeshes);
        const size_t opaqueCount = frame.opaqueMeshes.size();
        for (size_t i = 0; i < opaqueCount; ++i)
        {
            if (i + 8 < opaqueCount)
            {
                frame.opaqueMeshes[i + 8].mesh->PrefetchForDraw();
            }
            frame.opaqueMeshes[i].mesh->UpdateAnimation();
        }
        for (const SceneImpl::VisibleMesh& entry : frame.transparentMeshes)
        {
            entry.mesh->UpdateAnimation();
        }
        if (frame.skybox)
        {
            RenderSkybox();
        }
        DrawPass();
    }
}

void RendererImpl::RenderShadows(SceneImpl* scene, const SceneImpl::TreeNodes& tree, CameraImpl* eyeCamera)
{
    Assert(scene != nullptr, "SceneImpl is null.");
    Assert(eyeCamera != nullptr, "eyeCamera is null.");
    PushGroupMarker("Render shadows");
    GfxDevice& device = GetGfxDevice();
    device.SetRasterizerState(GfxDevice::CullBackCCW);
    for (LightImpl* light : scene->GetLights())
    {
        if (!light->CastsShadow())
        {
            continue;
        }
        CameraImpl* shadowCamera = &light->GetShadowCamera();
        TextureImpl* shadowMap = &light->GetShadowMap();
        scene->SetActiveCamera(shadowCamera);
        shadowCamera->SetTargetTexture(shadowMap);
        device.SetRenderTarget(shadowMap, 0);
        device.SetSRGBWrite(false);
        // "Nothing here, far away", whatever the host's clear colour is.
        device.ClearColorAndDepth(1, 1, 1);
        scene->SolveShadowFrustum(light, eyeCamera, shadowCamera);
        scene->CollectVisibleMeshes(tree.models, frame.opaqueMeshes, frame.transparentMeshes);
        SetFrameCamera(shadowCamera);
        ApplySharedShaderParams();
        RenderShadowCasters(frame.opaqueMeshes);
        // Transparent meshes cast no shadow.
        frame.transparentMeshes.clear();
        device.SetDepthTest(GfxDevice::DepthOff);
        TextureImpl* blur = &builtins.GetTarget(BuiltinTarget::ShadowBlurH);
        Blur(shadowMap, blur, true);
        Blur(blur, shadowMap, false);
        device.SetDepthTest(GfxDevice::DepthLessOrEqualWrite);
        device.SetSRGBWrite(true);
    }
    PopGroupMarker();
}

void RendererImpl::RenderShadowCasters(SceneImpl::VisibleList& meshes)
{
    Shader& moments = builtins.GetShader(BuiltinShader::Moments);
    Shader& momentsSkin = builtins.GetShader(BuiltinShader::MomentsSkin);
    DrawDepthMeshes(meshes, moments, momentsSkin);
    meshes.clear();
}

void RendererImpl::FinishFrame()
{
    GLStateCache::BeginOperation();
    if (!RequireOpen("FinishFrame"))
    {
        return;
    }
    DrawPass();
}

void RendererImpl::DrawPass()
{
    CheckGLError("FinishFrame begin");
    ApplySharedShaderParams();
    GfxDevice& device = GetGfxDevice();
    const Vec3 eye = frame.cameraPosition;
    if (!frame.opaqueMeshes.empty())
    {
        if (ssaoEnabled)
        {
            RenderDepthAndNormals();
        }
        CheckGLError("Opaque pass begin.");
        // Equal distances keep the order in which the meshes were collected.
        SortByDistance(frame.opaqueMeshes, eye, true, frame);
        device.SetDepthTest(GfxDevice::DepthLessOrEqualWrite);
        device.SetRasterizerState(GfxDevice::CullBackCCW);
        RenderOpaqueMeshes(frame.opaqueMeshes);
        CheckGLError("Opaque pass end.");
        frame.opaqueMeshes.clear();
    }

    device.SetBlendMode(GfxDevice::BlendAlpha);
    device.SetDepthTest(GfxDevice::DepthLessOrEqualNoWrite);
    device.SetRasterizerState(GfxDevice::NoCullCCW);
    SortByDistance(frame.transparentMeshes, eye, false, frame);
    for (const SceneImpl::VisibleMesh& entry : frame.transparentMeshes)
    {
        Mesh* mesh = entry.mesh;
        if (mesh->GetLights().empty())
        {
            mesh->Render(nullptr, nullptr);
            continue;
        }
        for (LightImpl* light : mesh->GetLights())
        {
            mesh->Render(nullptr, light);
        }
    }
    frame.transparentMeshes.clear();

    device.SetBlendMode(GfxDevice::BlendOff);
    device.SetDepthTest(GfxDevice::DepthLessOrEqualWrite);
    device.SetRasterizerState(GfxDevice::NoCullCCW);
    const float targetWidth = static_cast<float>(GetWidth());
    const float targetHeight = static_cast<float>(GetHeight());
    opaqueQueue.Render(targetWidth, targetHeight, frame.viewProjection);
    device.SetBlendMode(GfxDevice::BlendAlpha);
    blendedQueue.Render(targetWidth, targetHeight, frame.viewProjection);
    device.SetBlendMode(GfxDevice::BlendOff);
    CheckGLError("FinishFrame end");
}

void RendererImpl::RenderOpaqueMeshes(const SceneImpl::VisibleList& meshes)
{
    // Every mesh without light first, then the additive draw of each of its
    // lights, mesh by mesh in list order: blending goes on and off once per
    // pass instead of around every mesh. With depth written by the unlit
    // draws and tested "less or equal", a light's draw lands exactly where
    // its mesh's unlit draw is still the nearest surface, as it did when each
    // mesh's light draws followed its own unlit draw. Only where two opaque
    // surfaces have exactly the same depth does the picture differ: the
    // earlier mesh's light draws now pass the test there too and add to the
    // later mesh's colour.
    //
    // A draw that follows the draw of a mesh with the same material and
    // light sets only its world matrix (Mesh::RenderRepeat): nothing else
    // runs between the two, so the program holds every other value already.
    // What those draws read of each mesh is copied out first, in one tight
    // loop: the meshes lie scattered over the heap, and both passes then
    // read one contiguous list instead of visiting every mesh twice between
    // draw calls.
    const size_t count = meshes.size();
    std::vector<Mesh::RepeatRecord>& records = frame.repeatRecords;
    records.clear();
    records.reserve(count);
    bool anyLights = false;
    for (size_t i = 0; i < count; ++i)
    {
        PrefetchAhead(meshes, i);
        records.push_back(meshes[i].mesh->GetRepeatRecord());
        anyLights = anyLights || meshes[i].lightCount != 0;
    }
    for (size_t i = 0; i < count; ++i)
    {
        const SceneImpl::VisibleMesh& entry = meshes[i];
        if (i > 0 && SharesDrawState(meshes, records, i - 1, i))
        {
            Mesh::RenderRepeat(*entry.shader, nullptr, records[i]);
        }
        else
        {
            entry.mesh->Render(nullptr, nullptr);
        }
    }
    GfxDevice& device = GetGfxDevice();
    if (anyLights)
    {
        // The unlit draws go to the GL now: a GL that renders in batches
        // (a software rasteriser among them) can work on them while the
        // light draws are issued, instead of starting on the whole pass
        // only when the tone map needs its result.
        device.Submit();
        device.SetBlendMode(GfxDevice::BlendAdditive);
        size_t previous = 0;
        LightImpl* previousLight = nullptr;
        for (size_t i = 0; i < count; ++i)
        {
            const SceneImpl::VisibleMesh& entry = meshes[i];
            if (entry.lightCount == 0)
            {
                continue;
            }
            if (entry.lightCount == 1 && entry.firstLight == previousLight &&
                SharesDrawState(meshes, records, previous, i))
            {
                Mesh::RenderRepeat(*entry.shader, previousLight, records[i]);
                previous = i;
                continue;
            }
            for (LightImpl* light : entry.mesh->GetLights())
            {
                entry.mesh->Render(nullptr, light);
                previous = i;
                previousLight = light;
            }
        }
    }
    device.SetBlendMode(GfxDevice::BlendOff);
}

void RendererImpl::ApplySharedShaderParams()
{
    CheckGLError("ApplySharedShaderParams begin");
    // Each program once per pass, the most recently added first.
    shadersUsedInFrame.clear();
    const BuiltinShader shared[] = { BuiltinShader::SSAO,        BuiltinShader::Depth,
                                     BuiltinShader::DepthSkin,   BuiltinShader::ToneMap,
                                     BuiltinShader::ToneMapNoEffects,
                                     BuiltinShader::Moments,     BuiltinShader::MomentsSkin };
    auto addShader = [this](Shader* shader) {
        for (const Shader* used : shadersUsedInFrame)
        {
            if (*used == *shader)
            {
                return;
            }
        }
        shadersUsedInFrame.insert(shadersUsedInFrame.begin(), shader);
    };
    for (BuiltinShader which : shared)
    {
        addShader(&builtins.GetShader(which));
    }
    // Meshes of one program mostly come one after the other: a repeat of
    // the previous one is in the list already.
    const Shader* previous = nullptr;
    for (const SceneImpl::VisibleList* list : { &frame.opaqueMeshes, &frame.transparentMeshes })
    {
        for (const SceneImpl::VisibleMesh& entry : *list)
        {
            Shader* shader = entry.shader;
            if (shader != previous && shader->GetProgram() != 0)
            {
                addShader(shader);
                previous = shader;
            }
        }
    }
    Matrix44::Multiply(frame.view, frame.projection, frame.viewProjection);
    static const std::string viewName = "_ViewMatrix";
    static const std::string viewProjectionName = "_ViewProjectionMatrix";
    static const std::string cameraName = "_CameraPosition";
    for (Shader* shader : shadersUsedInFrame)
    {
        if (shader->GetProgram() == 0)
        {
            continue;
        }
        shader->Use();
        shader->SetMatrix(viewName, frame.view.m);
        shader->SetMatrix(viewProjectionName, frame.viewProjection.m);
        shader->SetVector3(cameraName, frame.cameraPosition);
    }
    CheckGLError("ApplySharedShaderParams end");
}

void RendererImpl::RenderDepthAndNormals()
{
    CheckGLError("DepthNormal pass begin.");
    PushGroupMarker("RenderDepthAndNormals");
    GfxDevice& device = GetGfxDevice();
    device.SetBlendMode(GfxDevice::BlendOff);
    device.SetDepthTest(GfxDevice::DepthLessOrEqualWrite);
    device.SetRasterizerState(GfxDevice::CullBackCCW);
    TextureImpl* previous = device.GetRenderTarget();
    const int previousFace = device.GetRenderTargetFace();
    TextureImpl* depthNormal = &builtins.GetTarget(BuiltinTarget::DepthNormal);
    device.SetRenderTarget(depthNormal, 0);
    device.ClearColorAndDepth(1, 1, 1);
    device.SetSRGBWrite(false);

    Shader& depth = builtins.GetShader(BuiltinShader::Depth);
    Shader& depthSkin = builtins.GetShader(BuiltinShader::DepthSkin);
    DrawDepthMeshes(frame.opaqueMeshes, depth, depthSkin);
    depth.SetTexture("depthNormalMap", depthNormal, 666);
    depthSkin.SetTexture("depthNormalMap", depthNormal, 666);
    device.SetSRGBWrite(true);
    // Back to the target of the pass, on the face the pass draws into.
    device.SetRenderTarget(previous, previousFace);
    PopGroupMarker();
    CheckGLError("DepthNormal pass end.");
}
