// Reader of the binary model file: a pure function over the file's bytes
// that fills meshes (no GL), so it can be tested and fuzzed on its own. The
// file is untrusted: every count and length is checked against the bytes that
// remain before anything is sized or read.
#ifndef VK_SCENE_MODEL_FILE_HPP
#define VK_SCENE_MODEL_FILE_HPP

#include "scene/Mesh.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A bounded little-endian read position over a byte range. A read that would
// pass the end reads nothing, marks the cursor overrun and fails; every later
// read fails too.
class ModelFileCursor
{
public:
    ModelFileCursor(const uint8_t* data, size_t size) : data(data), size(size) {}

    size_t Remaining() const { return overrun ? 0 : size - offset; }
    size_t Offset() const { return offset; }
    bool Overrun() const { return overrun; }

    // Whether count records of recordBytes each (plus extraBytes) remain;
    // marks the cursor overrun when they do not.
    bool Fits(size_t count, size_t recordBytes, size_t extraBytes = 0);
    // The next bytes, which the caller consumes with Skip; null unless they
    // remain.
    const uint8_t* Take(size_t bytes);

    bool ReadU8(uint8_t& out);
    bool ReadU16(uint16_t& out);
    bool ReadI16(int16_t& out);
    bool ReadFloat(float& out);
    bool ReadFloats(float* out, size_t count);
    bool ReadVec3(Vec3& out);
    bool ReadMatrix(Matrix44& out);
    // length bytes as they stand, or up to their first zero byte.
    bool ReadText(size_t length, bool stopAtZero, std::string& out);

private:
    const uint8_t* data;
    size_t size;
    size_t offset = 0;
    bool overrun = false;
};

// What a model file holds.
struct ModelData
{
    Vec3 aabbMin;
    Vec3 aabbMax;
    std::vector<Mesh> meshes;
};

class ModelFile
{
public:
    // Smallest bytes of one mesh block: the mesh record with empty lists, the
    // skin flag and an empty animation record.
    static constexpr size_t minMeshBlockBytes = 35;

    // Parses the bytes into out and returns 0, 12 or 13, logging each failure
    // with the path. On failure out keeps what was read: its box, and a mesh
    // list of the file's mesh count whose meshes after the failing point hold
    // defaults. Morph targets are paired only after a complete read.
    static int Parse(const uint8_t* data, size_t size, const std::string& path, ModelData& out);

    // Reads the whole regular file at path: 0, or 11 with "MakeModel: %s not
    // found!" when it cannot be opened or is no regular file.
    static int ReadFile(const std::string& path, std::vector<uint8_t>& bytes);

    // ReadFile, then Parse.
    static int Load(const std::string& path, ModelData& out);

    // Gives the last mesh that names morph targets its first and second
    // target positions, each cut or padded (with the owner's own positions)
    // to the owner's vertex count.
    static void PairMorphTargets(std::vector<Mesh>& meshes);
};

#endif
