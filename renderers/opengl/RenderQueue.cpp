/*
 * Gathers textured triangles and lines into batches during a frame and draws them together.
 * AddVertices and BatchVertices file vertices under the batch with the same kind, order, texture
 * and tint; Render sorts the batches, uploads and draws them, then empties the queue but keeps its
 * storage. Entries, buffer names and vertex array names grow in step, and lastIndex marks the last
 * slot in use. Opening a batch can create GL objects, so queueing needs a current context just as
 * drawing does.
 */
#include "renderers/opengl/RenderQueue.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GfxDevice.hpp"
#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/Statistics.hpp"
#include "renderers/opengl/TextureImpl.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <string>
#include <utility>

struct RenderQueue::Impl
{
    // Slot i is drawn with vertexBuffers[i] and vertexArrays[i]. Sorting moves the entries alone,
    // which works because Draw fills each buffer and sets its layout afresh.
    std::vector<RenderQueueEntry> entries;
    std::vector<unsigned> vertexBuffers;
    std::vector<unsigned> vertexArrays;
    // Slots 0 to lastIndex hold the batches queued so far; -1 means none.
    int lastIndex = -1;
    // Not owned; it must be valid whenever there are batches to draw.
    Shader* shader = nullptr;
};

namespace
{
static_assert(sizeof(RenderQueue::Vec3uv) == 20, "queued vertices are five packed floats");

// Queued textures are the library's own (AddVertices refuses others).
bool SameTexture(Texture* a, Texture* b)
{
    // Compares IDs, not pointers, so two TextureImpl objects with the same ID share a batch. Null
    // matches only null.
    if (a && b)
    {
        return static_cast<TextureImpl*>(a)->GetID() == static_cast<TextureImpl*>(b)->GetID();
    }
    return !a && !b;
}

// Exact comparison: tints that differ in the last bit get separate batches.
bool SameTint(const float tint[4], const Vec4& other)
{
    return tint[0] == other.x && tint[1] == other.y && tint[2] == other.z && tint[3] == other.w;
}

bool sortFunction(const RenderQueue::RenderQueueEntry& a, const RenderQueue::RenderQueueEntry& b)
{
    return a.order < b.order;
}
}

RenderQueue::RenderQueue(Shader* shader) : impl(new Impl())
{
    impl->shader = shader;
}

// Makes no GL calls; the names are given back by ReleaseBuffers, which needs the context.
RenderQueue::~RenderQueue() = default;

void RenderQueue::AddVertices(int isLines, const std::vector<Vec3uv>& vertices, Texture* texture, int order,
                              const Vec4& tint)
{
    // A host's own class behind the interface has no GL texture to bind.
    if (texture && !dynamic_cast<TextureImpl*>(texture))
    {
        Print("RenderQueue: Texture is not one of the renderer's textures; batch skipped.");
        return;
    }
    std::vector<Vec3uv>& batch = BatchVertices(isLines, texture, order, tint);
    batch.insert(batch.end(), vertices.begin(), vertices.end());
}

// Finds the matching batch or opens one. The reference points into `entries`, so append at once: a
// later call that grows the vector, Render or ReleaseBuffers makes it stale. The texture must be
// null or a TextureImpl, since only AddVertices checks that.
std::vector<RenderQueue::Vec3uv>& RenderQueue::BatchVertices(int isLines, Texture* texture, int order,
                                                             const Vec4& tint)
{
    for (int i = 0; i <= impl->lastIndex; ++i)
    {
        RenderQueueEntry& entry = impl->entries[static_cast<size_t>(i)];
        if (entry.isLines == isLines && entry.order == order && SameTexture(entry.texture, texture) &&
            SameTint(entry.tint, tint))
        {
            return entry.vertices;
        }
    }

    ++impl->lastIndex;
    // lastIndex is already raised, so with 20 slots this runs when the 21st batch opens and
    // doubles them to 40. Batches already queued survive the resize.
    if (static_cast<size_t>(impl->lastIndex) == impl->entries.size())
    {
        // The old names can go in mid-frame because vertices wait in `entries` and reach a buffer
        // only in Draw.
        if (!impl->vertexBuffers.empty())
        {
            glDeleteBuffers(static_cast<GLsizei>(impl->vertexBuffers.size()), impl->vertexBuffers.data());
            glDeleteVertexArrays(static_cast<GLsizei>(impl->vertexArrays.size()), impl->vertexArrays.data());
        }
        const size_t slots = impl->entries.empty() ? 20 : impl->entries.size() * 2;
        impl->entries.resize(slots);
        impl->vertexBuffers.assign(slots, 0);
        impl->vertexArrays.assign(slots, 0);
        glGenBuffers(static_cast<GLsizei>(slots), impl->vertexBuffers.data());
        glGenVertexArrays(static_cast<GLsizei>(slots), impl->vertexArrays.data());
    }

    // A free slot is a default entry whose vertex storage is kept from
    // earlier frames.
    RenderQueueEntry& entry = impl->entries[static_cast<size_t>(impl->lastIndex)];
    entry.order = order;
    entry.texture = texture;
    entry.vertices.clear();
    entry.tint[0] = tint.x;
    entry.tint[1] = tint.y;
    entry.tint[2] = tint.z;
    entry.tint[3] = tint.w;
    entry.isLines = isLines;
    return entry.vertices;
}

// Sorting comes first because Draw takes the slots by index. The queue is emptied even when Draw
// had nothing to do.
void RenderQueue::Render(float width, float height, const Matrix44& linesViewProjection)
{
    Sort();
    Draw(width, height, linesViewProjection);
    for (RenderQueueEntry& entry : impl->entries)
    {
        // Default entries, but the vertex storage stays for the next frame's
        // batches.
        std::vector<Vec3uv> storage = std::move(entry.vertices);
        storage.clear();
        entry = RenderQueueEntry();
        entry.vertices = std::move(storage);
    }
    impl->lastIndex = -1;
}

void RenderQueue::ReleaseBuffers()
{
    if (impl->vertexBuffers.empty())
    {
        return;
    }
    glDeleteBuffers(static_cast<GLsizei>(impl->vertexBuffers.size()), impl->vertexBuffers.data());
    glDeleteVertexArrays(static_cast<GLsizei>(impl->vertexArrays.size()), impl->vertexArrays.data());
    // With no names left the next batch makes a fresh set.
    impl->vertexBuffers.clear();
    impl->vertexArrays.clear();
    // Batches still waiting are dropped too. Keeping the slots would let BatchVertices hand them
    // out with no names behind them, and Draw would index empty vectors.
    impl->entries.clear();
    impl->lastIndex = -1;
}

void RenderQueue::Sort()
{
    // Stable, so that batches of one order are drawn in the order they were
    // opened: a quad that joined an earlier batch is drawn with it.
    std::stable_sort(impl->entries.begin(), impl->entries.end(), sortFunction);
}

void RenderQueue::Draw(float width, float height, const Matrix44& linesViewProjection)
{
    CheckGLError("RenderQueue Draw begin");
    if (impl->lastIndex == -1)
    {
        return;
    }

    glDisable(GL_CULL_FACE);
    // Without a depth test later batches cover earlier ones, so the sorted order is what decides
    // visibility.
    GetGfxDevice().SetDepthTest(GfxDevice::DepthOff);

    Shader& shader = *impl->shader;
    shader.Use();

    Matrix44 projection;
    // The bottom edge is `height` and the top edge 0, so y runs down in pixels: at height 600, y
    // 600 is the lowest edge.
    projection.MakeOrthographic(0, width, height, 0, -1, 1);

    // Held once: the setters find a name string they saw before without
    // hashing, and the longer names would be allocated on every batch.
    static const std::string textureMapSTName = "textureMap_ST";
    static const std::string textureMapName = "textureMap";
    static const std::string modelMatrixName = "modelMatrix";
    static const std::string viewProjectionName = "_ViewProjectionMatrix";
    static const std::string tintName = "tint";

    shader.SetVector4(textureMapSTName, Vec4(1, 1, 0, 0));
    // Batches bind their texture on unit 0; a material may have pointed the
    // shared program's sampler elsewhere.
    shader.SetInt(textureMapName, 0);
    shader.SetMatrix(modelMatrixName, identityMatrix.m);

    for (int i = 0; i <= impl->lastIndex; ++i)
    {
        const RenderQueueEntry& entry = impl->entries[static_cast<size_t>(i)];
        // Set for each batch because lines and triangles may alternate in the sorted order: lines
        // use the caller's matrix, triangles the pixel projection.
        shader.SetMatrix(viewProjectionName, entry.isLines ? linesViewProjection.m : projection.m);
        if (entry.texture)
        {
            static_cast<TextureImpl*>(entry.texture)->Bind(0);
        }
        shader.SetVector4(tintName, Vec4(entry.tint[0], entry.tint[1], entry.tint[2], entry.tint[3]));

        glBindVertexArray(impl->vertexArrays[static_cast<size_t>(i)]);
        Statistics::IncVAOSwitches();

        glBindBuffer(GL_ARRAY_BUFFER, impl->vertexBuffers[static_cast<size_t>(i)]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(entry.vertices.size() * sizeof(Vec3uv)),
                     entry.vertices.data(), GL_STREAM_DRAW);
        // The vertex array records the buffer bound at this call, so both binds come first.
        // Position takes bytes 0 to 11 and the texture coordinates start at 12 of 20, the size
        // that the static_assert guards.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3uv), reinterpret_cast<const void*>(0));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vec3uv), reinterpret_cast<const void*>(12));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);

        const GLuint program = Shader::GetBoundProgram();
        if (program != 0)
        {
            glValidateProgram(program);
        }

        glDrawArrays(entry.isLines ? GL_LINES : GL_TRIANGLES, 0, static_cast<GLsizei>(entry.vertices.size()));
        Statistics::IncDrawCalls();

        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        glBindVertexArray(0);
        Statistics::IncVAOSwitches();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    // Culling and depth mode end at these fixed settings, not at what was set before the call.
    glEnable(GL_CULL_FACE);
    GetGfxDevice().SetDepthTest(GfxDevice::DepthLessWrite);
    CheckGLError("RenderQueue Draw end");
}

int RenderQueue::GetLastIndex() const
{
    return impl->lastIndex;
}

// Includes free slots; only those up to GetLastIndex hold batches.
const std::vector<RenderQueue::RenderQueueEntry>& RenderQueue::GetEntries() const
{
    return impl->entries;
}

// One name per slot, in use or not; empty before the first batch and after ReleaseBuffers.
const std::vector<unsigned>& RenderQueue::GetBufferNames() const
{
    return impl->vertexBuffers;
}

const std::vector<unsigned>& RenderQueue::GetVertexArrayNames() const
{
    return impl->vertexArrays;
}
