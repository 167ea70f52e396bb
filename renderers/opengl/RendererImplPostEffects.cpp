// Renderer post effects and their geometry: the full-screen quad, the skybox
// cube and the SSAO sample kernel; the blur, bloom, SSAO, tone-map and
// skybox passes.
#include "renderers/opengl/RendererImpl.hpp"

#include "Veyrakon"

void GenerateQuadBuffer(VertexBuffer& buffer)
{
    const Vec3 zero;
    const Vec4 none;
    const std::vector<Vertex> vertices = {
        Vertex(Vec3(-1, -1, 0), 0, 0, zero, none),
        Vertex(Vec3(1, -1, 0), 1, 0, zero, none),
        Vertex(Vec3(1, 1, 0), 1, 1, zero, none),
        Vertex(Vec3(-1, 1, 0), 0, 1, zero, none),
    };
    const std::vector<Face> faces = { Face(0, 1, 2), Face(2, 3, 0) };
    buffer.Generate(faces, vertices, std::vector<Influence>());
}

void GenerateSkybox(VertexBuffer& buffer)
{
    const Vec3 zero;
    const Vec4 none;
    const float s = 50;
    const std::vector<Vertex> vertices = {
        Vertex(Vec3(-s, -s, s), 0, 0, zero, none),  Vertex(Vec3(s, -s, s), 0, 0, zero, none),
        Vertex(Vec3(s, -s, -s), 0, 0, zero, none),  Vertex(Vec3(-s, -s, -s), 0, 0, zero, none),
        Vertex(Vec3(-s, s, s), 0, 0, zero, none),   Vertex(Vec3(s, s, s), 0, 0, zero, none),
        Vertex(Vec3(s, s, -s), 0, 0, zero, none),   Vertex(Vec3(-s, s, -s), 0, 0, zero, none),
    };
    // Counter-clockwise seen from inside the cube.
    const std::vector<Face> faces = {
        Face(0, 4, 1), Face(4, 5, 1), Face(1, 5, 2), Face(2, 5, 6), Face(2, 6, 3), Face(3, 6, 7),
        Face(3, 7, 0), Face(0, 7, 4), Face(4, 7, 5), Face(5, 7, 6), Face(3, 0, 2), Face(2, 0, 1),
    };
    buffer.Generate(faces, vertices, std::vector<Influence>());
}

std::vector<Vec3> GenerateSSAOKernel(int count)
{
    std::vector<Vec3> kernel;
    if (count <= 0)
    {
        return kernel;
    }
    kernel.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        // z first, then y, then x: the draw order of the generator is part of
        // what a seeded kernel looks like.
        const float z = RandomFloat(0, 1);
        const float y = RandomFloat(-1, 1);
        const float x = RandomFloat(-1, 1);
        Vec3 k = Vec3(x, y, z).Normalized();
        const float s = static_cast<float>(i) / static_cast<float>(count);
        k = k * Lerp(0.1f, 1.0f, s * s);
        kernel.push_back(k);
    }
    return kernel;
}
