/*
 * Turns model descriptions into the bytes of a binary model file and builds the small sample
 * models that go through it. ModelBytes appends little-endian values to a string; the Append
 * functions use it to lay down a header, one block per mesh and a closing byte, in that order.
 * Write assembles a whole model in memory, while WriteLargeFile sends the same pieces to disk one
 * mesh at a time. Lists and texts carry counts of fixed width, so their sizes must fit the field
 * they are written to.
 */
#include "ModelFileWriter.hpp"

#include <cstring>
#include <fstream>

// Keeps the low eight bits, so 0x1FF is stored as 0xFF. Like the other appenders it returns the
// object, so calls can be chained.
ModelBytes& ModelBytes::U8(unsigned value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    return *this;
}

// Low byte first, whatever the host's byte order: 0x0102 becomes 02 01.
ModelBytes& ModelBytes::U16(unsigned value)
{
    U8(value & 0xFF);
    return U8((value >> 8) & 0xFF);
}

// Goes through int16_t so that negative values keep their two's complement form: -1 is written as
// FF FF.
ModelBytes& ModelBytes::I16(int value)
{
    return U16(static_cast<unsigned>(static_cast<uint16_t>(static_cast<int16_t>(value))));
}

// Copies the bit pattern instead of converting the value, then writes the low half first: 1.0 is
// 0x3F800000 and becomes 00 00 80 3F.
ModelBytes& ModelBytes::F32(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    U16(bits & 0xFFFF);
    return U16(bits >> 16);
}

ModelBytes& ModelBytes::Vector(const Vec3& value)
{
    return F32(value.x).F32(value.y).F32(value.z);
}

// Writes the elements in the order the array m holds them, without transposing.
ModelBytes& ModelBytes::Matrix(const Matrix44& value)
{
    for (float f : value.m)
    {
        F32(f);
    }
    return *this;
}

ModelBytes& ModelBytes::Raw(const void* data, size_t size)
{
    bytes.append(static_cast<const char*>(data), size);
    return *this;
}

// The length counts bytes and no terminating zero follows, so a reader depends on the prefix. Text
// of up to 65535 bytes fits.
ModelBytes& ModelBytes::Text16(const std::string& text)
{
    U16(static_cast<unsigned>(text.size()));
    return Raw(text.data(), text.size());
}

// Same layout as Text16 but with a signed length, so text must stay within 32767 bytes.
ModelBytes& ModelBytes::TextI16(const std::string& text)
{
    I16(static_cast<int>(text.size()));
    return Raw(text.data(), text.size());
}

// The one-byte length limits text to 255 bytes.
ModelBytes& ModelBytes::Text8(const std::string& text)
{
    U8(static_cast<unsigned>(text.size()));
    return Raw(text.data(), text.size());
}

namespace
{
// Written field by field, so the file does not depend on the order or padding of Vertex in memory.
// The sixteen floats take 64 bytes.
void AppendVertex(ModelBytes& out, const Vertex& v)
{
    out.Vector(v.position).F32(v.u).F32(v.v).Vector(v.normal);
    out.F32(v.tangent.x).F32(v.tangent.y).F32(v.tangent.z).F32(v.tangent.w);
    out.F32(v.color.x).F32(v.color.y).F32(v.color.z).F32(v.color.w);
}

Vertex MakeVertex(const Vec3& position, float u, float v, const Vec3& normal)
{
    Vertex vertex(position, u, v, normal, Vec4(1, 0, 0, 1));
    vertex.color = Vec4(1, 1, 1, 1);
    return vertex;
}

// A quad in the xy plane from (x0, y0) to (x1, y1) at depth z.
ModelFileWriter::MeshDesc Quad(const std::string& name, float x0, float y0, float x1, float y1, float z)
{
    ModelFileWriter::MeshDesc mesh;
    mesh.name = name;
    const Vec3 normal(0, 0, 1);
    mesh.vertices.push_back(MakeVertex(Vec3(x0, y0, z), 0, 0, normal));
    mesh.vertices.push_back(MakeVertex(Vec3(x1, y0, z), 1, 0, normal));
    mesh.vertices.push_back(MakeVertex(Vec3(x1, y1, z), 1, 1, normal));
    mesh.vertices.push_back(MakeVertex(Vec3(x0, y1, z), 0, 1, normal));
    // Both triangles run counterclockwise seen from +z, in agreement with the normal, as long as
    // x0 < x1 and y0 < y1.
    mesh.faces.push_back(Face(0, 1, 2));
    mesh.faces.push_back(Face(0, 2, 3));
    mesh.faceVectors.assign(2, normal);
    mesh.aabbMin = Vec3(x0, y0, z);
    mesh.aabbMax = Vec3(x1, y1, z);
    return mesh;
}
}

// Takes 28 bytes: two fixed bytes, six floats and the mesh count. The count is written before any
// mesh, so the caller must follow with exactly that many blocks.
void ModelFileWriter::AppendHeader(ModelBytes& out, const Vec3& aabbMin, const Vec3& aabbMax, unsigned meshCount)
{
    out.U8(0x61).U8(0x39).Vector(aabbMin).Vector(aabbMax).U16(meshCount);
}

void ModelFileWriter::AppendMeshRecord(ModelBytes& out, const MeshDesc& mesh)
{
    out.Vector(mesh.aabbMin).Vector(mesh.aabbMax).Text16(mesh.name);
    out.U16(static_cast<unsigned>(mesh.vertices.size()));
    for (const Vertex& v : mesh.vertices)
    {
        AppendVertex(out, v);
    }
    out.U16(static_cast<unsigned>(mesh.faces.size()));
    for (const Face& f : mesh.faces)
    {
        out.U16(f.a).U16(f.b).U16(f.c);
    }
    // No count is written for these vectors because there is one per face. A short list is filled
    // up with default vectors and surplus entries are dropped, which keeps the following fields in
    // place.
    for (size_t i = 0; i < mesh.faces.size(); ++i)
    {
        out.Vector(i < mesh.faceVectors.size() ? mesh.faceVectors[i] : Vec3());
    }
    out.U8(mesh.isMorphTarget).U8(static_cast<unsigned>(mesh.morphTargetNames.size()));
    for (const std::string& name : mesh.morphTargetNames)
    {
        out.Text8(name);
    }
}

// Writes all joint names, then the influences, then each joint's matrices and children. The
// influences have no count of their own; SkinnedStrip supplies one per vertex. Joint indices are
// stored as floats, just like the weights.
void ModelFileWriter::AppendSkinRecord(ModelBytes& out, const MeshDesc& mesh)
{
    out.I16(static_cast<int>(mesh.joints.size()));
    for (const JointDesc& joint : mesh.joints)
    {
        out.Text16(joint.name);
    }
    for (const Influence& influence : mesh.influences)
    {
        for (float f : influence.jointIndex)
        {
            out.F32(f);
        }
        for (float f : influence.jointWeight)
        {
            out.F32(f);
        }
    }
    for (const JointDesc& joint : mesh.joints)
    {
        out.Matrix(joint.rest).Matrix(joint.second).I16(static_cast<int>(joint.children.size()));
        for (int16_t child : joint.children)
        {
            out.I16(child);
        }
    }
}

// Each array has its own count, so the tangent lists can be empty while the others are filled; an
// empty one takes just the two bytes of its zero count.
void ModelFileWriter::AppendAnimationRecord(ModelBytes& out, const std::vector<AnimationDesc>& animations)
{
    out.I16(static_cast<int>(animations.size()));
    for (const AnimationDesc& anim : animations)
    {
        out.TextI16(anim.name);
        out.I16(static_cast<int>(anim.durations.size()));
        for (float f : anim.durations)
        {
            out.F32(f);
        }
        out.I16(static_cast<int>(anim.values.size()));
        for (float f : anim.values)
        {
            out.F32(f);
        }
        out.I16(static_cast<int>(anim.interpolations.size()));
        for (uint8_t kind : anim.interpolations)
        {
            out.U8(kind);
        }
        out.I16(static_cast<int>(anim.inTangents.size()));
        for (float f : anim.inTangents)
        {
            out.F32(f);
        }
        out.I16(static_cast<int>(anim.outTangents.size()));
        for (float f : anim.outTangents)
        {
            out.F32(f);
        }
        out.I16(anim.joint).TextI16(anim.operation);
    }
}

void ModelFileWriter::AppendMeshBlock(ModelBytes& out, const MeshDesc& mesh)
{
    AppendMeshRecord(out, mesh);
    out.U8(mesh.hasSkin);
    // The flag byte is written in either case, but only the value 1 is followed by a skin record.
    if (mesh.hasSkin == 1)
    {
        AppendSkinRecord(out, mesh);
    }
    // Written even for a mesh without animations, as a zero count.
    AppendAnimationRecord(out, mesh.animations);
}

void ModelFileWriter::AppendTerminator(ModelBytes& out)
{
    out.U8(0x64);
}

std::string ModelFileWriter::Write(const ModelDesc& model)
{
    ModelBytes out;
    AppendHeader(out, model.aabbMin, model.aabbMax, static_cast<unsigned>(model.meshes.size()));
    for (const MeshDesc& mesh : model.meshes)
    {
        AppendMeshBlock(out, mesh);
    }
    AppendTerminator(out);
    return out.bytes;
}

// Replaces an existing file. If the file cannot be opened, the stream is already in a failed
// state, the write does nothing and the result is false.
bool ModelFileWriter::WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

ModelFileWriter::MeshDesc ModelFileWriter::Grid(const std::string& name, int vertexCount, int faceCount)
{
    MeshDesc mesh;
    mesh.name = name;
    mesh.vertices.reserve(static_cast<size_t>(vertexCount));
    for (int i = 0; i < vertexCount; ++i)
    {
        // Vertices fill rows of 256: number 300 lands at x 44, y 1.
        const float x = static_cast<float>(i % 256);
        const float y = static_cast<float>(i / 256);
        mesh.vertices.push_back(MakeVertex(Vec3(x, y, 0), x / 256, y / 256, Vec3(0, 0, 1)));
    }
    mesh.faces.reserve(static_cast<size_t>(faceCount));
    // Fewer than three vertices give no faces, and the condition also keeps the modulo below from
    // dividing by zero.
    for (int i = 0; i < faceCount && vertexCount >= 3; ++i)
    {
        // The wrap keeps a + 2 within the vertices. With 65535 of them, a reaches at most 65532
        // and the last index is 65534; later faces start again at 0.
        const int a = i % (vertexCount - 2);
        mesh.faces.push_back(Face(a, a + 1, a + 2));
    }
    mesh.faceVectors.assign(mesh.faces.size(), Vec3(0, 0, 1));
    mesh.aabbMin = Vec3(0, 0, 0);
    mesh.aabbMax = Vec3(255, static_cast<float>(vertexCount / 256), 0);
    return mesh;
}

size_t ModelFileWriter::WriteLargeFile(const std::string& path, size_t minVertexBytes)
{
    // The largest vertex or face count that the 16-bit fields can hold.
    const int perMesh = 65535;
    const size_t meshBytes = static_cast<size_t>(perMesh) * sizeof(Vertex);
    // Rounds up so that the request is met. If Vertex takes 64 bytes, a mesh holds 4194240, and
    // 100 MB (104857600) needs 26 meshes because 25 fall 1600 bytes short.
    const size_t meshCount = (minVertexBytes + meshBytes - 1) / meshBytes;
    // The header's mesh count has 16 bits too. Returning before the file is opened leaves an
    // existing one untouched.
    if (meshCount > 65535)
    {
        return 0;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    ModelBytes header;
    AppendHeader(header, Vec3(0, 0, 0), Vec3(255, 256, 0), static_cast<unsigned>(meshCount));
    file.write(header.bytes.data(), static_cast<std::streamsize>(header.bytes.size()));
    size_t total = header.bytes.size();
    // Built once and copied for each mesh, since only the name differs. Each block is written out
    // before the next is made, so memory use does not grow with the file.
    const MeshDesc grid = Grid("grid", perMesh, perMesh);
    for (size_t i = 0; i < meshCount && file; ++i)
    {
        MeshDesc mesh = grid;
        mesh.name = "grid" + std::to_string(i);
        ModelBytes block;
        AppendMeshBlock(block, mesh);
        file.write(block.bytes.data(), static_cast<std::streamsize>(block.bytes.size()));
        total += block.bytes.size();
    }
    ModelBytes end;
    AppendTerminator(end);
    file.write(end.bytes.data(), 1);
    total += 1;
    // Closing flushes what is still buffered, so it has to come before the check for a late write
    // error to be noticed.
    file.close();
    return file ? total : 0;
}

// Gives every side four vertices of its own, 24 in all, because a corner shared by three sides
// would need three different normals.
ModelFileWriter::ModelDesc ModelFileWriter::UnitCube()
{
    ModelDesc model;
    model.aabbMin = Vec3(-0.5f, -0.5f, -0.5f);
    model.aabbMax = Vec3(0.5f, 0.5f, 0.5f);
    MeshDesc cube;
    cube.name = "cube";
    cube.aabbMin = model.aabbMin;
    cube.aabbMax = model.aabbMax;
    // Each side: its normal n and two axes u, w spanning it.
    const Vec3 sides[6][3] = {
        { Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0) },  { Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0) },
        { Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, -1) },  { Vec3(0, -1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1) },
        { Vec3(0, 0, 1), Vec3(1, 0, 0), Vec3(0, 1, 0) },   { Vec3(0, 0, -1), Vec3(-1, 0, 0), Vec3(0, 1, 0) },
    };
    for (const auto& side : sides)
    {
        const Vec3& n = side[0];
        const Vec3& u = side[1];
        const Vec3& w = side[2];
        // Index of this side's first vertex: the third side starts at 8 and gets faces 8, 9, 10
        // and 8, 10, 11.
        const int base = static_cast<int>(cube.vertices.size());
        const float corners[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
        for (const auto& c : corners)
        {
            // On the first side, corner (-1, -1) gives (0.5, -0.5, 0.5) with texture coordinates
            // (0, 0). In each table row u cross w equals n, so the triangles run counterclockwise
            // seen from outside.
            const Vec3 p = n * 0.5f + u * (0.5f * c[0]) + w * (0.5f * c[1]);
            cube.vertices.push_back(MakeVertex(p, (c[0] + 1) / 2, (c[1] + 1) / 2, n));
        }
        cube.faces.push_back(Face(base, base + 1, base + 2));
        cube.faces.push_back(Face(base, base + 2, base + 3));
        // Pushed twice, once for each triangle of the side.
        cube.faceVectors.push_back(n);
        cube.faceVectors.push_back(n);
    }
    model.meshes.push_back(cube);
    return model;
}

// Lays unit quads side by side along x, so 16 meshes span x from 0 to 16 and the model's box
// follows from the count alone.
ModelFileWriter::ModelDesc ModelFileWriter::ManyMeshes(int count)
{
    ModelDesc model;
    for (int i = 0; i < count; ++i)
    {
        const float x = static_cast<float>(i);
        model.meshes.push_back(Quad("part" + std::to_string(i), x, 0, x + 1, 1, 0));
    }
    model.aabbMin = Vec3(0, 0, 0);
    model.aabbMax = Vec3(static_cast<float>(count), 1, 0);
    return model;
}

ModelFileWriter::ModelDesc ModelFileWriter::SkinnedStrip()
{
    ModelDesc model;
    MeshDesc strip;
    strip.name = "strip";
    // Rows at y = 0, 0.5, 1, 1.5, 2, two vertices each.
    for (int row = 0; row < 5; ++row)
    {
        const float y = 0.5f * static_cast<float>(row);
        strip.vertices.push_back(MakeVertex(Vec3(-0.25f, y, 0), 0, y / 2, Vec3(0, 0, 1)));
        strip.vertices.push_back(MakeVertex(Vec3(0.25f, y, 0), 1, y / 2, Vec3(0, 0, 1)));
        Influence influence;
        // The rows at 0 and 0.5 follow joint 0, those from 1 upwards joint 1. The remaining
        // influence fields keep their defaults.
        influence.jointIndex[0] = y < 1 ? 0.0f : 1.0f;
        // Once for each of the row's two vertices, to stay in step with the vertex list.
        strip.influences.push_back(influence);
        strip.influences.push_back(influence);
    }
    for (int row = 0; row < 4; ++row)
    {
        // A row's left vertex has an even index and the next row starts two later: row 0 gives 0,
        // 1, 3 and 0, 3, 2.
        const int b = row * 2;
        strip.faces.push_back(Face(b, b + 1, b + 3));
        strip.faces.push_back(Face(b, b + 3, b + 2));
    }
    strip.faceVectors.assign(strip.faces.size(), Vec3(0, 0, 1));
    strip.aabbMin = Vec3(-0.25f, 0, 0);
    strip.aabbMax = Vec3(0.25f, 2, 0);
    strip.hasSkin = 1;

    JointDesc root;
    root.name = "root";
    // Children are positions in the joint list, so the root must be pushed first and the tip
    // second.
    root.children.push_back(1);
    JointDesc tip;
    tip.name = "tip";
    // The same value as the height from which the vertices use this joint.
    tip.rest.m[13] = 1;
    strip.joints.push_back(root);
    strip.joints.push_back(tip);

    AnimationDesc bend;
    bend.name = "bend";
    // Durations, values and interpolations run in parallel, two entries each.
    bend.durations = { 1, 1 };
    bend.values = { 0, 90 };
    bend.interpolations = { 0, 0 };
    bend.joint = 1;
    bend.operation = "tip.Z.ANGLE";
    strip.animations.push_back(bend);

    model.aabbMin = strip.aabbMin;
    model.aabbMax = strip.aabbMax;
    model.meshes.push_back(strip);
    return model;
}

ModelFileWriter::ModelDesc ModelFileWriter::MorphPair()
{
    ModelDesc model;
    MeshDesc base = Quad("base", 0, 0, 1, 1, 0);
    // Has to match the name of the second mesh below, which is the only link between the two.
    base.morphTargetNames.push_back("open");
    AnimationDesc blend;
    blend.name = "blend";
    blend.durations = { 1, 1 };
    blend.values = { 0, 1 };
    blend.interpolations = { 0, 0 };
    blend.operation = "morph";
    base.animations.push_back(blend);

    // Same vertex order and count as the base quad, with each vertex one unit higher in y.
    MeshDesc open = Quad("open", 0, 1, 1, 2, 0);
    open.isMorphTarget = 1;

    model.meshes.push_back(base);
    model.meshes.push_back(open);
    model.aabbMin = Vec3(0, 0, 0);
    // Covers the base and the target together, so y reaches 2.
    model.aabbMax = Vec3(1, 2, 0);
    return model;
}
