// What one camera pass draws with: its matrices, the camera position, the
// skybox and the meshes it listed. Each pass fills one and hands it to the
// steps that draw; nothing reads it from elsewhere.
#ifndef VK_RENDERERS_OPENGL_FRAME_RECORD_HPP
#define VK_RENDERERS_OPENGL_FRAME_RECORD_HPP

#include "Veyrakon"
#include "scene/Mesh.hpp"
#include "scene/SceneImpl.hpp"

#include <cstdint>
#include <utility>
#include <vector>

class TextureImpl;

struct FrameRecord
{
    Matrix44 projection;
    Matrix44 view;
    // view times projection, made by the step that shares the camera values.
    Matrix44 viewProjection;
    Vec3 cameraPosition;
    // The scene's cube map, or null.
    TextureImpl* skybox = nullptr;
    // Emptied after each pass, their storage kept for the next.
    SceneImpl::VisibleList opaqueMeshes;
    SceneImpl::VisibleList transparentMeshes;
    // The opaque pass's copy of what each listed mesh's repeated draw reads,
    // in list order; its storage kept between passes.
    std::vector<Mesh::RepeatRecord> repeatRecords;
    // The distance sorts' keys (ordered bits of a distance, list position),
    // their scratch and the rebuilt list, their storage kept too.
    typedef std::vector<std::pair<std::uint32_t, std::uint32_t>> SortKeys;
    SortKeys sortKeys;
    SortKeys sortScratch;
    SceneImpl::VisibleList sortedMeshes;
};

#endif
