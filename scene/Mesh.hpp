// One drawable part of a model: vertices and triangles, a material, a GPU
// vertex buffer and, when the model file gives them, a skin (joints and
// per-vertex influences), keyframe animation channels and morph targets.
// Models hold meshes by value; copies share the vertex buffer's GL names.
#ifndef VK_SCENE_MESH_HPP
#define VK_SCENE_MESH_HPP

#include "Veyrakon"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class LightImpl;
class Material;
class MaterialImpl;
class ModelFileCursor;
class ModelImpl;
class Shader;
class VertexBuffer;

// One bone of a skeleton. Joint 0 is the root.
struct Joint
{
    std::vector<int16_t> children;
    std::string name;
    // Stored as read from the model file; nothing reads it.
    Matrix44 secondMatrix;
    // The bone matrix drawing uploads: the inverse bind pose, then the
    // current pose, so it carries a vertex from where the model file puts it
    // to where the skeleton has moved it (the identity at rest).
    Matrix44 globalTransform;
    // The animation a channel wrote for this joint, applied before the rest
    // transform; the identity when no channel drives the joint.
    Matrix44 animatedTransform;
    // Local transform at rest, relative to the parent joint.
    Matrix44 restTransform;
    // Skeleton-space pose: the animation, the rest transform, then the
    // parent's pose.
    Matrix44 poseTransform;
    // Inverse of the bind pose (the rest transforms down the chain), worked
    // out once when the skin is read.
    Matrix44 inverseBindTransform;
};

// One keyframe channel of a mesh.
struct Animation
{
    // Stored as read; every key is interpolated linearly.
    enum Interpolation : int32_t
    {
        Linear = 0
    };

    std::string name;
    // Seconds each key takes; their number is the key count.
    std::vector<float> keyDurations;
    // The values of every key, key after key.
    std::vector<float> keyValues;
    int32_t currentKey = 0;
    int32_t targetJoint = 0;
    // Key at which playing stops; 0 plays to the last key.
    int32_t endKey = 0;
    // What the channel drives: "location", "X.ANGLE", "Y.ANGLE", "Z.ANGLE",
    // "transform" or "morph".
    std::string operation;
    std::vector<Interpolation> interpolations;
    std::vector<float> inTangents;
    std::vector<float> outTangents;
    // Clock reading when the current key began; 0 means not playing.
    double startTime = 0.0;
};

class Mesh
{
public:
    // The animation clock: seconds as a double. GetTimeSeconds unless a test
    // installs another one.
    typedef double (*Clock)();

    Mesh();
    // Copies share the other mesh's vertex buffer names and point at the same
    // material, owner, lights and world matrix.
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);
    virtual ~Mesh();

    const std::string& GetName() const;
    const std::vector<Vertex>& GetVertices() const;
    const std::vector<Face>& GetFaces() const;
    const std::vector<Vec3>& GetFaceVectors() const;
    std::vector<Vec3> GetVertexPositions() const;

    const Vec3& GetAABBMin() const;
    const Vec3& GetAABBMax() const;
    const Vec3& GetAABBMinWorld() const;
    const Vec3& GetAABBMaxWorld() const;
    void SetAABBWorld(const Vec3& min, const Vec3& max);

    void SetWorldMatrix(const Matrix44* matrix);
    const Matrix44* GetWorldMatrix() const;

    // A null material is refused with a log line; the material stays.
    void SetMaterial(Material* material);
    // Never null: the default material until another is set.
    MaterialImpl* GetMaterial() const;
    bool IsOpaque() const;

    void SetModel(ModelImpl* model);
    ModelImpl* GetModel() const;

    void AddLight(LightImpl* light);
    void ClearLights();
    std::vector<LightImpl*>& GetLights();
    const std::vector<LightImpl*>& GetLights() const;

    bool HasSkin() const;
    bool HasMorphTargets() const;
    bool IsMorphTarget() const;
    const std::vector<std::string>& GetJointNames() const;
    const std::vector<std::string>& GetMorphTargetNames() const;
    const std::vector<Influence>& GetInfluences() const;
    const std::vector<Joint>& GetJoints() const;
    const std::map<std::string, Animation>& GetAnimations() const;
    void SetMorphTarget1(const std::vector<Vec3>& positions);
    void SetMorphTarget2(const std::vector<Vec3>& positions);
    const std::vector<Vec3>& GetMorphTarget1() const;
    const std::vector<Vec3>& GetMorphTarget2() const;

    // Animated state shared by all channels of the mesh.
    const Vec3& GetMorphWeights() const;
    const Vec3& GetRotation() const;
    const Vec3& GetLocation() const;
    const Matrix44& GetAnimationMatrix() const;

    // Builds the GPU buffer: morph buffers when the mesh names morph targets,
    // otherwise skin attributes when it has influences. Needs the GL context.
    void GenerateVertexBuffer();
    const VertexBuffer& GetVertexBuffer() const;

    // Logs the face and vertex counts and every vertex position.
    void DebugPrint() const;

    // Records of the binary model file, read at the cursor. Each returns 0,
    // 12 for data that does not fit the mesh (the cursor's Overrun tells a
    // record cut short) or 13 when a list cannot be allocated.
    int ReadMesh(ModelFileCursor& cursor);
    int ReadSkin(ModelFileCursor& cursor);
    int ReadAnimations(ModelFileCursor& cursor);

    // Restarts every channel at the start key; an end key of 0 plays to the
    // last key. A start key outside a channel's keys leaves it stopped.
    void PlayAnimation(int startKey, int endKey);
    // Advances the playing channels by the clock and updates the skeleton.
    void UpdateAnimation();
    // Recomputes the poses and bone matrices of joint j's descendants from
    // j's pose.
    void UpdateJointTransforms(int j);

    // Draws the mesh once. With a null shader the material makes its program
    // current and uploads its parameters; a given shader must already be
    // current, and for a mesh without joints it must be the built-in depth or
    // moments program, whose instance buffer then carries the world matrix.
    // The light is the one whose contribution this draw adds, or null for a
    // draw without light. A mesh without a world matrix draws with the
    // identity.
    void Render(Shader* shader, LightImpl* light) const;
    // What a repeated draw reads of a mesh, copied out of its record: a pass
    // that visits meshes in an order of its own (front to back) takes them
    // all in one go and then draws from one contiguous list.
    struct RepeatRecord
    {
        Matrix44 world;
        MaterialImpl* material;
        unsigned vertexArray;
        unsigned elementCount;
        bool rigid;
    };
    RepeatRecord GetRepeatRecord() const;
    // The draw of Render(nullptr, light) for the mesh of the record when it
    // follows, with no GL call between them, the Render of a mesh with the
    // same material and light: only the world matrix is set, and for a
    // shadow-casting light the shadow texture projection, since every other
    // value that Render would set is what the program holds already. Both
    // meshes must be rigid.
    static void RenderRepeat(Shader& program, LightImpl* light, const RepeatRecord& record);
    // Neither skinned nor morphing: a draw sets no per-mesh skin or morph
    // state beyond the zero morph weights.
    bool IsRigid() const;
    // The light's colour, type, direction, position, range and cone, and for
    // a shadow-casting light its shadow map (unit 4), shadow texture
    // projection and shadow camera position, into the current program.
    void SetLightUniforms(Shader& shader, LightImpl& light) const;

    static void SetClock(Clock clock);
    static double Now();

    // Asks the cache for the two lines of the mesh's record that a draw
    // reads first, so that a loop over meshes in an order of its own (front
    // to back) can fetch a few meshes ahead of the one it draws.
    void PrefetchForDraw() const
    {
        __builtin_prefetch(impl);
        __builtin_prefetch(reinterpret_cast<const char*>(impl) + 64);
    }

private:
    struct Impl;
    Impl* impl;
};

#endif
