#include "renderers/opengl/VertexBuffer.hpp"

#include "core/Log.hpp"
#include "renderers/opengl/GLDiagnostics.hpp"
#include "renderers/opengl/GLStateCache.hpp"
#include "renderers/opengl/Shader.hpp"
#include "renderers/opengl/Statistics.hpp"

#include <epoxy/gl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace
{
// The GL names of one generation, shared by the buffer that made them and its
// copies. The last of them to let go deletes the names; a regeneration
// deletes them at once and disowns them, so that copies still holding them do
// not delete names the driver may since have handed out again.
struct Generation
{
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    // Skin or morph-target buffers, bound only inside the vertex array.
    GLuint extra[2] = { 0, 0 };
    bool owned = true;

    Generation() = default;
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;
    ~Generation() { Delete(); }

    void Delete()
    {
        // Without a current context (after the window closed) the names are
        // gone with the context; at process exit they go with the process.
        if (owned && CanDeleteGLObjects())
        {
            glDeleteBuffers(2, extra);
            glDeleteBuffers(1, &indexBuffer);
            glDeleteBuffers(1, &vertexBuffer);
            glDeleteVertexArrays(1, &vertexArray);
        }
        owned = false;
    }
};
}

struct VertexBuffer::Impl
{
    unsigned vertexBuffer = 0;
    unsigned indexBuffer = 0;
    std::shared_ptr<Generation> generation;
};

namespace
{
const GLsizei vertexStride = static_cast<GLsizei>(sizeof(Vertex));
const GLsizei influenceStride = static_cast<GLsizei>(sizeof(Influence));
const GLsizei morphStride = static_cast<GLsizei>(sizeof(Vec3));

// The attributes set up in GenerateVertexArray take 3 + 2 + 3 + 4 + 4 = 16 floats, which fill the
// 64 bytes exactly.
static_assert(sizeof(Vertex) == 64, "Vertex is the 64-byte record the shaders read");
static_assert(sizeof(Influence) == 32, "Influence is four joint indices and four weights");
// The draw calls read indices as GL_UNSIGNED_SHORT straight from the Face array, so a face must be
// three packed shorts without padding.
static_assert(sizeof(Face) == 6, "Face is three 16-bit indices");
static_assert(sizeof(Vec3) == 12, "morph positions are packed Vec3s");

const void* Offset(size_t bytes)
{
    // With a buffer bound, OpenGL takes the pointer argument as a byte offset into that buffer,
    // not as an address.
    return reinterpret_cast<const void*>(bytes);
}

GLsizeiptr Bytes(size_t count, size_t recordSize)
{
    return static_cast<GLsizeiptr>(count * recordSize);
}

// A morph target shorter than the mesh gets the mesh's own positions for the
// missing vertices, so the GPU never reads past the buffer.
std::vector<Vec3> PaddedMorph(const std::vector<Vec3>& morph, const std::vector<Vertex>& vertices, int target)
{
    std::vector<Vec3> padded(morph);
    if (padded.size() < vertices.size())
    {
        Print("VertexBuffer::Generate: morph target %d has %d positions for %d vertices, padding with the mesh's own.",
              target, static_cast<int>(morph.size()), static_cast<int>(vertices.size()));
        // With 3 morph positions for 5 vertices, vertices 3 and 4 are appended. A target longer
        // than the mesh is kept whole.
        for (size_t i = padded.size(); i < vertices.size(); ++i)
        {
            padded.push_back(vertices[i].position);
        }
    }
    return padded;
}

void MorphAttribute(GLuint location, const std::vector<Vec3>& positions, GLuint& buffer)
{
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, Bytes(positions.size(), sizeof(Vec3)), positions.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, morphStride, Offset(0));
}

void Unbind()
{
    // The vertex array goes first, so that it keeps its index buffer.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// What a program's last validation saw and said. Validation depends on the
// program, the vertex array and the textures and sampler units bound; while
// none of them changed, the log of the last validation is the answer again.
struct Validation
{
    unsigned vertexArray = 0;
    unsigned long bindings = 0;
    std::string log;
};

void ValidateAndPrintLog(unsigned vertexArray)
{
    const GLuint program = Shader::GetBoundProgram();
    if (program == 0)
    {
        return;
    }
    // Draws come in long runs on one program: its record is kept at hand.
    // Map nodes stay where they are when others are added.
    static std::unordered_map<unsigned, Validation> validations;
    static unsigned lastProgram = 0;
    static Validation* lastRecord = nullptr;
    if (program != lastProgram || !lastRecord)
    {
        lastRecord = &validations[program];
        lastProgram = program;
    }
    Validation& last = *lastRecord;
    const unsigned long bindings = GLStateCache::BindingGeneration();
    if (last.bindings != bindings || last.vertexArray != vertexArray)
    {
        glValidateProgram(program);
        last.log = Shader::InfoLog(program, true);
        last.vertexArray = vertexArray;
        last.bindings = bindings;
    }
    if (!last.log.empty())
    {
        Print("%s", last.log.c_str());
    }
}
}

// The record is made at once and the class has no implicit move, so impl is never null and the
// methods use it unchecked.
VertexBuffer::VertexBuffer() : impl(new Impl()) {}

VertexBuffer::VertexBuffer(const VertexBuffer& other)
    : impl(new Impl()), vertexArray(other.vertexArray), elementCount(other.elementCount)
{
    *impl = *other.impl;
}

VertexBuffer& VertexBuffer::operator=(const VertexBuffer& other)
{
    *impl = *other.impl;
    vertexArray = other.vertexArray;
    elementCount = other.elementCount;
    return *this;
}

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it.
VertexBuffer::~VertexBuffer() = default;

void VertexBuffer::GenerateVertexArray(const std::vector<Face>& faces, const std::vector<Vertex>& vertices)
{
    elementCount = static_cast<unsigned>(faces.size() * 3);

    // Names shared with copies go all the same: a copy taken before a
    // regeneration keeps names that no longer exist.
    if (impl->generation)
    {
        impl->generation->Delete();
    }
    impl->generation = std::make_shared<Generation>();
    NoteGLObjectsMade();
    Generation& names = *impl->generation;

    glGenVertexArrays(1, &names.vertexArray);
    // The name may be one a deleted array had: no validation made with that
    // one counts for this one.
    GLStateCache::NoteSamplerChange();
    glBindVertexArray(names.vertexArray);

    glGenBuffers(1, &names.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, names.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, Bytes(vertices.size(), sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);

    glGenBuffers(1, &names.indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, Bytes(faces.size(), sizeof(Face)), faces.data(), GL_STATIC_DRAW);

    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, vertexStride, Offset(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, vertexStride, Offset(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, vertexStride, Offset(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, vertexStride, Offset(offsetof(Vertex, tangent)));
    glEnableVertexAttribArray(8);
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, vertexStride, Offset(offsetof(Vertex, color)));

    vertexArray = names.vertexArray;
    impl->vertexBuffer = names.vertexBuffer;
    impl->indexBuffer = names.indexBuffer;

    Statistics::IncVAOSwitches();
    Statistics::IncVAOSwitches();
}

void VertexBuffer::Generate(const std::vector<Face>& faces, const std::vector<Vertex>& vertices,
                            const std::vector<Influence>& influences)
{
    CheckGLError("VertexBuffer::Generate begin");
    GenerateVertexArray(faces, vertices);

    if (influences.empty())
    {
        glDisableVertexAttribArray(4);
        glDisableVertexAttribArray(5);
    }
    else
    {
        // A skin shorter than the mesh leaves the missing vertices on joint 0
        // with full weight rather than letting the GPU read past the buffer.
        std::vector<Influence> padded(influences);
        if (padded.size() < vertices.size())
        {
            Print("VertexBuffer::Generate: %d influences for %d vertices, padding with joint 0.",
                  static_cast<int>(influences.size()), static_cast<int>(vertices.size()));
            padded.resize(vertices.size());
        }
        GLuint& weightBuffer = impl->generation->extra[0];
        glGenBuffers(1, &weightBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, weightBuffer);
        glBufferData(GL_ARRAY_BUFFER, Bytes(vertices.size(), sizeof(Influence)), padded.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(4);
        glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, influenceStride, Offset(offsetof(Influence, jointIndex)));
        glEnableVertexAttribArray(5);
        glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, influenceStride, Offset(offsetof(Influence, jointWeight)));
    }

    Unbind();
    CheckGLError("VertexBuffer::Generate end");
}

void VertexBuffer::Generate(const std::vector<Face>& faces, const std::vector<Vertex>& vertices,
                            const std::vector<Vec3>& morphPositions1, const std::vector<Vec3>& morphPositions2)
{
    CheckGLError("VertexBuffer::Generate morph begin");
    GenerateVertexArray(faces, vertices);
    MorphAttribute(6, PaddedMorph(morphPositions1, vertices, 1), impl->generation->extra[0]);
    MorphAttribute(7, PaddedMorph(morphPositions2, vertices, 2), impl->generation->extra[1]);
    Unbind();
    CheckGLError("VertexBuffer::Generate morph end");
}

void VertexBuffer::Bind() const
{
    BindVertexArray(vertexArray);
}

void VertexBuffer::Draw() const
{
    DrawElements(vertexArray, elementCount);
}

void VertexBuffer::BindVertexArray(unsigned vertexArray)
{
    if (vertexArray == 0)
    {
        Print("Tried to bind an uninitialized vertex buffer.");
    }
    glBindVertexArray(vertexArray);
    Statistics::IncVAOSwitches();
}

void VertexBuffer::DrawElements(unsigned vertexArray, unsigned elementCount)
{
    if (vertexArray == 0)
    {
        Print("Tried to draw uninitialized vertex buffer.");
        return;
    }
    ValidateAndPrintLog(vertexArray);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(elementCount), GL_UNSIGNED_SHORT, Offset(0));
    Statistics::IncDrawCalls();
}

void VertexBuffer::DrawInstanced(int instanceCount) const
{
    if (vertexArray == 0)
    {
        Print("Tried to draw uninitialized vertex buffer.");
        return;
    }
    ValidateAndPrintLog(vertexArray);
    glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(elementCount), GL_UNSIGNED_SHORT, Offset(0),
                            instanceCount);
    Statistics::IncDrawCalls();
}

bool VertexBuffer::IsGenerated() const
{
    return vertexArray != 0;
}

unsigned VertexBuffer::GetVertexArray() const
{
    return vertexArray;
}

unsigned VertexBuffer::GetVertexBufferName() const
{
    return impl->vertexBuffer;
}

unsigned VertexBuffer::GetIndexBufferName() const
{
    return impl->indexBuffer;
}

unsigned VertexBuffer::GetElementCount() const
{
    return elementCount;
}
