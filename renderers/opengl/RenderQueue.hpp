// Screen-space quads, text and world-space lines collected during a frame and
// drawn in one go, batched by kind, order, texture and tint.
#ifndef VK_RENDERERS_OPENGL_RENDER_QUEUE_HPP
#define VK_RENDERERS_OPENGL_RENDER_QUEUE_HPP

#include "Veyrakon"

#include <memory>
#include <vector>

class Shader;

class RenderQueue
{
public:
    // One queued vertex: position (pixels for quads and text, world units for
    // lines) and texture coordinates.
    struct Vec3uv
    {
        Vec3uv() : x(0), y(0), z(0), u(0), v(0) {}
        Vec3uv(float ax, float ay, float az, float au, float av) : x(ax), y(ay), z(az), u(au), v(av) {}
        Vec3uv operator+(const Vec3& offset) const { return Vec3uv(x + offset.x, y + offset.y, z + offset.z, u, v); }

        float x, y, z, u, v;
    };

    // One batch.
    struct RenderQueueEntry
    {
        int order = 9999999;
        Texture* texture = nullptr;
        std::vector<Vec3uv> vertices;
        float tint[4] = { 1, 1, 1, 1 };
        int isLines = 0;
    };

    explicit RenderQueue(Shader* shader);
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;
    // Deletes no GL name.
    virtual ~RenderQueue();

    // Appends the vertices to the first batch of the same kind, order,
    // texture and tint, or opens a new batch. Texture pointers must stay
    // valid until the next Render. A texture of another class than the
    // library's is refused with a log line and nothing is queued.
    void AddVertices(int isLines, const std::vector<Vec3uv>& vertices, Texture* texture, int order, const Vec4& tint);
    // The vertices of the batch that AddVertices with this key would append
    // to (opened, empty, when none matches), for callers that write their
    // vertices in place. The reference lasts until the next call.
    std::vector<Vec3uv>& BatchVertices(int isLines, Texture* texture, int order, const Vec4& tint);
    // Draws the batches in ascending order and empties the queue; width and
    // height are the target's size in pixels.
    void Render(float width, float height, const Matrix44& linesViewProjection);
    // Deletes every buffer and vertex-array name the queue holds.
    void ReleaseBuffers();

    int GetLastIndex() const;
    const std::vector<RenderQueueEntry>& GetEntries() const;
    const std::vector<unsigned>& GetBufferNames() const;
    const std::vector<unsigned>& GetVertexArrayNames() const;

private:
    void Sort();
    void Draw(float width, float height, const Matrix44& linesViewProjection);

    struct Impl;
    std::unique_ptr<Impl> impl;
};

#endif
