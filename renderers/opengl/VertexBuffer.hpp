// Indexed triangle geometry on the GPU: a vertex array object over a buffer
// of 64-byte Vertex records, a buffer of 16-bit faces and, for skinned or
// morphing meshes, influence or morph-target position buffers.
//
// Attribute locations shared with every shader: 0 position, 1 uv, 2 normal,
// 3 tangent, 8 colour, 4 joint indices, 5 joint weights, 6 and 7 the first
// and second morph-target positions.
#ifndef VK_RENDERERS_OPENGL_VERTEX_BUFFER_HPP
#define VK_RENDERERS_OPENGL_VERTEX_BUFFER_HPP

#include "Veyrakon"

#include <memory>
#include <vector>

class VertexBuffer
{
public:
    VertexBuffer();
    // Copies share the GL names; the last copy of a generation to go
    // deletes them (when a context is current).
    VertexBuffer(const VertexBuffer& other);
    VertexBuffer& operator=(const VertexBuffer& other);
    virtual ~VertexBuffer();

    // (Re)builds the buffers; an empty influence array makes an unskinned
    // buffer. The names of the previous generation are deleted, also those
    // that copies still hold.
    void Generate(const std::vector<Face>& faces, const std::vector<Vertex>& vertices,
                  const std::vector<Influence>& influences);
    // (Re)builds the buffers of a morphing mesh.
    void Generate(const std::vector<Face>& faces, const std::vector<Vertex>& vertices,
                  const std::vector<Vec3>& morphPositions1, const std::vector<Vec3>& morphPositions2);

    void Bind() const;
    // Draws with the vertex array that is current (Bind first).
    void Draw() const;
    // Bind and Draw for a buffer whose names were copied out of it.
    static void BindVertexArray(unsigned vertexArray);
    static void DrawElements(unsigned vertexArray, unsigned elementCount);
    void DrawInstanced(int instanceCount) const;
    bool IsGenerated() const;

    unsigned GetVertexArray() const;
    unsigned GetVertexBufferName() const;
    unsigned GetIndexBufferName() const;
    unsigned GetElementCount() const;

private:
    void GenerateVertexArray(const std::vector<Face>& faces, const std::vector<Vertex>& vertices);

    struct Impl;
    std::unique_ptr<Impl> impl;
    // What every draw reads, kept beside the owner's other data rather than
    // behind the pointer: one memory access less per draw.
    unsigned vertexArray = 0;
    unsigned elementCount = 0;
};

#endif
