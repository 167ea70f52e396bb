// Writes binary model files from code: the library only reads them, so this
// is how the tests, the fuzz seeds, the sample and the benchmarks get theirs.
// A description mirrors the file record by record; the byte builder lets a
// caller put odd records together by hand.
#ifndef VK_TOOLS_MODEL_FILE_WRITER_HPP
#define VK_TOOLS_MODEL_FILE_WRITER_HPP

#include "Veyrakon"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Little-endian bytes appended field by field.
class ModelBytes
{
public:
    ModelBytes& U8(unsigned value);
    ModelBytes& U16(unsigned value);
    ModelBytes& I16(int value);
    ModelBytes& F32(float value);
    ModelBytes& Vector(const Vec3& value);
    ModelBytes& Matrix(const Matrix44& value);
    ModelBytes& Raw(const void* data, size_t size);
    // A uint16 length, then the bytes.
    ModelBytes& Text16(const std::string& text);
    // An int16 length, then the bytes.
    ModelBytes& TextI16(const std::string& text);
    // A uint8 length, then the bytes.
    ModelBytes& Text8(const std::string& text);

    std::string bytes;
};

class ModelFileWriter
{
public:
    struct JointDesc
    {
        std::string name;
        Matrix44 rest;
        Matrix44 second;
        std::vector<int16_t> children;
    };

    struct AnimationDesc
    {
        std::string name;
        std::vector<float> durations;
        std::vector<float> values;
        std::vector<uint8_t> interpolations;
        std::vector<float> inTangents;
        std::vector<float> outTangents;
        int joint = 0;
        std::string operation;
    };

    struct MeshDesc
    {
        Vec3 aabbMin;
        Vec3 aabbMax;
        std::string name;
        std::vector<Vertex> vertices;
        std::vector<Face> faces;
        // One per face; missing ones are written as zero vectors.
        std::vector<Vec3> faceVectors;
        unsigned isMorphTarget = 0;
        std::vector<std::string> morphTargetNames;
        // 0 no skin record, 1 a skin record; other values are written as
        // they stand (with no record).
        unsigned hasSkin = 0;
        // Written as given: the reader expects one per vertex.
        std::vector<Influence> influences;
        std::vector<JointDesc> joints;
        std::vector<AnimationDesc> animations;
    };

    struct ModelDesc
    {
        Vec3 aabbMin;
        Vec3 aabbMax;
        std::vector<MeshDesc> meshes;
    };

    // The whole file.
    static std::string Write(const ModelDesc& model);
    // Header: magic, box, mesh count.
    static void AppendHeader(ModelBytes& out, const Vec3& aabbMin, const Vec3& aabbMax, unsigned meshCount);
    // One mesh block: record, skin flag, skin record when the flag is 1,
    // animation record.
    static void AppendMeshBlock(ModelBytes& out, const MeshDesc& mesh);
    static void AppendMeshRecord(ModelBytes& out, const MeshDesc& mesh);
    static void AppendSkinRecord(ModelBytes& out, const MeshDesc& mesh);
    static void AppendAnimationRecord(ModelBytes& out, const std::vector<AnimationDesc>& animations);
    static void AppendTerminator(ModelBytes& out);

    static bool WriteFile(const std::string& path, const std::string& bytes);
    // A model of static meshes of 65535 vertices each, with at least
    // minVertexBytes of vertex data in all, written mesh by mesh. Returns the
    // file's size, 0 on failure.
    static size_t WriteLargeFile(const std::string& path, size_t minVertexBytes);

    // A unit cube centred on the origin: 24 vertices, 12 faces.
    static ModelDesc UnitCube();
    // count quads side by side, named "part0", "part1", ...
    static ModelDesc ManyMeshes(int count);
    // A strip two units tall along +y with joints "root" (at the origin) and
    // "tip" (rest translation (0, 1, 0), the root's child). Vertices below
    // y = 1 follow the root, the others the tip. One channel "bend" turns the
    // tip about z: key durations 1 and 1, values 0 and 90 degrees.
    static ModelDesc SkinnedStrip();
    // A quad "base" that morphs towards the quad "open" (a morph target whose
    // vertices sit one unit higher), with a channel "blend" (operation
    // "morph") from 0 to 1 over one second after a first key of one second.
    static ModelDesc MorphPair();
    // A mesh of vertexCount vertices on a row and faceCount faces over them.
    static MeshDesc Grid(const std::string& name, int vertexCount, int faceCount);
};

#endif
