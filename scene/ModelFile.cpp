/*
 * Reads a binary model file into meshes in a single forward pass. Load fetches the bytes and hands
 * them to Parse, which walks them with a ModelFileCursor and lets each mesh read its own record,
 * skin and animations from that same cursor. The fields carry no tags, so the order of the reads
 * is the file format. Running past the end sticks in the cursor, which lets Parse ask about it
 * after each mesh step. Morph targets are linked last, once the terminator has been seen.
 */
#include "scene/ModelFile.hpp"

#include "core/Log.hpp"
#include "core/ReadFileBytes.hpp"

#include <cstring>

// ReadFloats copies file bytes straight into floats, so host and file byte order must agree;
// ReadU16 assembles its value with shifts and would work on either.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the model file is little-endian and read in place");

// Dividing the room left, rather than multiplying count by recordBytes, keeps a huge count from
// wrapping around. extraBytes is compared first so that the subtraction cannot go below zero. With
// 100 bytes left, records of 35 and 1 extra, 99 / 35 gives 2, so a count of 3 fails.
bool ModelFileCursor::Fits(size_t count, size_t recordBytes, size_t extraBytes)
{
    const size_t remaining = Remaining();
    const bool fits = extraBytes <= remaining &&
                      (recordBytes == 0 || count <= (remaining - extraBytes) / recordBytes);
    if (!fits)
    {
        overrun = true;
    }
    return fits;
}

// Moves the offset past the bytes it returns, so a caller must not advance again. The pointer
// refers to the caller's buffer, not to a copy, and is valid only as long as that buffer.
const uint8_t* ModelFileCursor::Take(size_t bytes)
{
    if (!Fits(1, bytes))
    {
        return nullptr;
    }
    const uint8_t* here = data + offset;
    offset += bytes;
    return here;
}

bool ModelFileCursor::ReadU8(uint8_t& out)
{
    const uint8_t* p = Take(1);
    if (!p)
    {
        return false;
    }
    out = p[0];
    return true;
}

bool ModelFileCursor::ReadU16(uint16_t& out)
{
    const uint8_t* p = Take(2);
    if (!p)
    {
        return false;
    }
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    out = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return true;
}

bool ModelFileCursor::ReadI16(int16_t& out)
{
    uint16_t bits = 0;
    if (!ReadU16(bits))
    {
        return false;
    }
    // Reinterprets the same 16 bits as two's complement: 0xFFFF becomes -1.
    out = static_cast<int16_t>(bits);
    return true;
}

bool ModelFileCursor::ReadFloat(float& out)
{
    return ReadFloats(&out, 1);
}

bool ModelFileCursor::ReadFloats(float* out, size_t count)
{
    // Checked before the multiplication below, which therefore cannot overflow; the Take that
    // follows asks for the same bytes and so succeeds.
    if (!Fits(count, sizeof(float)))
    {
        return false;
    }
    const uint8_t* p = Take(count * sizeof(float));
    // A count of zero succeeds without calling memcpy, whose pointers must be valid even for zero
    // bytes.
    if (count != 0)
    {
        std::memcpy(out, p, count * sizeof(float));
    }
    return true;
}

bool ModelFileCursor::ReadVec3(Vec3& out)
{
    // Read into a local first, so out keeps its old value when the bytes run short.
    float xyz[3];
    if (!ReadFloats(xyz, 3))
    {
        return false;
    }
    out = Vec3(xyz[0], xyz[1], xyz[2]);
    return true;
}

bool ModelFileCursor::ReadMatrix(Matrix44& out)
{
    float m[16];
    if (!ReadFloats(m, 16))
    {
        return false;
    }
    out.InitFrom(m);
    return true;
}

// The field's full length is consumed even when the text ends early: for length 5 and the bytes
// "ab", 0, "cd", stopAtZero yields "ab" and the next read starts after "cd". Without stopAtZero,
// zero bytes stay in the string.
bool ModelFileCursor::ReadText(size_t length, bool stopAtZero, std::string& out)
{
    const uint8_t* p = Take(length);
    if (!p)
    {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(p);
    size_t used = length;
    if (stopAtZero)
    {
        const void* zero = length ? std::memchr(text, 0, length) : nullptr;
        if (zero)
        {
            used = static_cast<size_t>(static_cast<const char*>(zero) - text);
        }
    }
    out.assign(text, used);
    return true;
}

namespace
{
// Whether every joint index of the mesh's influences, used or not, names one
// of its joints: a skinning shader indexes its bone matrices with them as
// they stand. A skin without joints skins nothing, so its indices are not
// looked at.
bool InfluencesNameJoints(const Mesh& mesh)
{
    const size_t jointCount = mesh.GetJoints().size();
    if (jointCount == 0)
    {
        return true;
    }
    // The indices are stored as floats, so the bound is too: with 4 joints, 3.0 passes and 4.0
    // fails.
    const float count = static_cast<float>(jointCount);
    for (const Influence& influence : mesh.GetInfluences())
    {
        for (float index : influence.jointIndex)
        {
            // Written so that NaN fails too.
            if (!(index >= 0.0f && index < count))
            {
                return false;
            }
        }
    }
    return true;
}
}

int ModelFile::Parse(const uint8_t* data, size_t size, const std::string& path, ModelData& out)
{
    const char* name = path.c_str();
    ModelFileCursor cursor(data, size);
    // Logs and supplies the result code in one step, so each short read can simply return it.
    auto truncated = [name]() {
        Print("Corrupted or incomplete model (terminator not found): %s", name);
        return 12;
    };

    uint8_t magic[2] = { 0, 0 };
    if (!cursor.ReadU8(magic[0]) || !cursor.ReadU8(magic[1]))
    {
        return truncated();
    }
    if (magic[0] != 0x61 || magic[1] != 0x39)
    {
        Print("MakeModel: %s is corrupted or old format: Wrong magic number!", name);
        return 12;
    }

    Vec3 boxMin;
    Vec3 boxMax;
    uint16_t meshCount = 0;
    if (!cursor.ReadVec3(boxMin) || !cursor.ReadVec3(boxMax))
    {
        return truncated();
    }
    // Stored before the mesh count is read, so the box survives any later failure.
    out.aabbMin = boxMin;
    out.aabbMax = boxMax;
    if (!cursor.ReadU16(meshCount))
    {
        return truncated();
    }

    // Emptied first so that the resize below builds default meshes instead of keeping ones from an
    // earlier use of out.
    out.meshes.clear();
    // Every mesh block takes some bytes, and the terminator one more: a count
    // the bytes cannot hold allocates nothing.
    if (!cursor.Fits(meshCount, minMeshBlockBytes, 1))
    {
        return truncated();
    }
    try
    {
        out.meshes.resize(meshCount);
    }
    catch (const std::bad_alloc&)
    {
        Print("Ran out of memory.");
        return 13;
    }

    for (Mesh& mesh : out.meshes)
    {
        const int meshResult = mesh.ReadMesh(cursor);
        // Tested before the result code, so a file that ends inside the mesh is reported as
        // truncated whatever ReadMesh returned.
        if (cursor.Overrun())
        {
            return truncated();
        }
        if (meshResult == 13)
        {
            Print("Ran out of memory.");
            return 13;
        }
        if (meshResult != 0)
        {
            Print("Model data corrupted: %s", name);
            return meshResult;
        }

        uint8_t hasSkin = 0;
        if (!cursor.ReadU8(hasSkin))
        {
            return truncated();
        }
        // The flag is strictly 0 or 1; another value means the read position no longer matches the
        // file's layout, or the data is damaged.
        if (hasSkin > 1)
        {
            Print("Model data corrupted: %s", name);
            return 12;
        }
        if (hasSkin == 1)
        {
            const int skinResult = mesh.ReadSkin(cursor);
            if (cursor.Overrun())
            {
                return truncated();
            }
            if (skinResult != 0)
            {
                Print("Skin data corrupted: %s", name);
                return skinResult;
            }
            if (!InfluencesNameJoints(mesh))
            {
                Print("Skin data corrupted: %s", name);
                return 12;
            }
        }

        // Read for every mesh, with or without a skin.
        const int animResult = mesh.ReadAnimations(cursor);
        if (cursor.Overrun())
        {
            return truncated();
        }
        if (animResult != 0)
        {
            Print("Animation data corrupted: %s", name);
            return animResult;
        }
    }

    uint8_t terminator = 0;
    // A wrong byte counts the same as a missing one. Bytes after the terminator are not looked at.
    if (!cursor.ReadU8(terminator) || terminator != 0x64)
    {
        return truncated();
    }

    // Has to wait for all meshes, since a target may come before or after its owner in the file.
    PairMorphTargets(out.meshes);
    return 0;
}

void ModelFile::PairMorphTargets(std::vector<Mesh>& meshes)
{
    // The last mesh that names targets owns them.
    Mesh* owner = nullptr;
    for (Mesh& mesh : meshes)
    {
        if (mesh.HasMorphTargets())
        {
            owner = &mesh;
        }
    }
    if (!owner)
    {
        return;
    }

    const std::vector<Vertex>& ownVertices = owner->GetVertices();
    // Returns a copy, leaving the target mesh as it is. For an owner of 4 vertices, a target of 6
    // keeps its first 4 positions, and a target of 3 gets the owner's fourth appended, so that
    // vertex does not move.
    auto fitted = [&ownVertices](const Mesh& target) {
        std::vector<Vec3> positions = target.GetVertexPositions();
        // Cut, or pad with the owner's own positions, so that every vertex
        // has exactly one target position.
        const size_t count = ownVertices.size();
        if (positions.size() > count)
        {
            positions.resize(count);
        }
        for (size_t i = positions.size(); i < count; ++i)
        {
            positions.push_back(ownVertices[i].position);
        }
        return positions;
    };

    bool haveFirst = false;
    const std::vector<std::string> names = owner->GetMorphTargetNames();
    // Names form the outer loop, so the owner's list decides which target comes first, not the
    // order of meshes in the file. A name that matches no mesh is passed over, and the next match
    // takes its place as first.
    for (const std::string& targetName : names)
    {
        for (const Mesh& candidate : meshes)
        {
            if (candidate.GetName() != targetName)
            {
                continue;
            }
            if (!haveFirst)
            {
                owner->SetMorphTarget1(fitted(candidate));
                haveFirst = true;
            }
            else
            {
                owner->SetMorphTarget2(fitted(candidate));
            }
        }
    }
}

int ModelFile::ReadFile(const std::string& path, Bytes& bytes)
{
    bytes = Bytes();
    const FileReadStatus status = ReadRegularFile(path, bytes.data, bytes.size);
    if (status == FileReadStatus::OutOfMemory)
    {
        Print("Ran out of memory.");
        return 13;
    }
    // Any status left besides Ok is reported as not found.
    if (status != FileReadStatus::Ok)
    {
        Print("MakeModel: %s not found!", path.c_str());
        return 11;
    }
    return 0;
}

int ModelFile::Load(const std::string& path, ModelData& out)
{
    Bytes bytes;
    const int result = ReadFile(path, bytes);
    if (result != 0)
    {
        return result;
    }
    // The path serves only the log messages here; the data comes from the bytes already read.
    return Parse(bytes.data.get(), bytes.size, path, out);
}
