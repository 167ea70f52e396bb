// A host's view of the library: this file includes nothing but the public
// header. It names every virtual operation through a pointer to its class, so
// a declaration that goes missing fails to compile, and it checks that each
// operation sits in its fixed virtual-table slot, which compiled hosts call,
// and that the node holds its fields and nothing else, which a host's own
// classes derived from it are laid out after.
#include "Veyrakon"

namespace
{
// Slot and NodeLayout add to this count and carry on instead of stopping, so one run reports each
// mismatch they find. main turns a nonzero count into exit status 1.
int failures = 0;

#if defined(__GNUC__) && defined(__LP64__)
// Itanium C++ ABI: a pointer to a virtual member holds 1 + its byte offset in
// the virtual table. The virtual destructor takes two entries in slot 0, so
// the operation in slot n >= 1 sits at entry n + 1.
template <class F>
long VtableEntry(F f)
{
    // The member pointer is two words: the first locates the function, the second adjusts this.
    // With any other size the copy below would read the wrong number of bytes, so the build stops
    // here instead.
    static_assert(sizeof(F) == 2 * sizeof(long), "Itanium member pointer");
    long rep[2];
    // Copying the bytes reads the representation without a cast between unrelated types, which the
    // aliasing rules forbid. The builtin also spares an include besides the public header.
    __builtin_memcpy(rep, &f, sizeof(rep));
    // With 8-byte pointers, an operation in slot 3 sits at entry 4, byte offset 32, so the first
    // word holds 33 and (33 - 1) / 8 gives 4. The second word plays no part in the result.
    return (rep[0] - 1) / static_cast<long>(sizeof(void*));
}

// F is deduced from the member pointer, so a plain name works only while it is not overloaded; an
// overloaded one needs a cast at the call. The name is used only in the message.
template <class F>
void Slot(const char* name, int slot, F f)
{
    const long entry = VtableEntry(f);
    // The two destructor entries come first, so slot 1 is expected at entry 2 and slot 18 at entry
    // 19.
    if (entry != slot + 1)
    {
        __builtin_printf("%s: virtual table entry %ld, expected slot %d (entry %d)\n", name, entry, slot, slot + 1);
        ++failures;
    }
}
#else
// Without the known table layout the slot number cannot be checked, so name and slot go unused.
// What remains is the compile-time check that the operation exists: a pointer to a real member is
// never null, so the count does not rise here.
template <class F>
void Slot(const char*, int, F f)
{
    if (!f)
    {
        ++failures;
    }
}
#endif

// Virtual functions take their entries in declaration order, so an operation inserted or removed
// in the middle moves those declared after it, and a single edit can produce a long run of
// messages. The first one reported is nearest the cause. The node's slots end at 18, which is
// where its subclasses continue.
void SceneGraphNodeSlots()
{
    typedef SceneGraphNode N;
    Slot("SceneGraphNode::AddChild", 1, &N::AddChild);
    Slot("SceneGraphNode::IsInSubtree", 2, &N::IsInSubtree);
    Slot("SceneGraphNode::FindByName", 3, &N::FindByName);
    Slot("SceneGraphNode::SetLayer", 4, &N::SetLayer);
    Slot("SceneGraphNode::SetName", 5, &N::SetName);
    Slot("SceneGraphNode::SetPosition", 6, &N::SetPosition);
    Slot("SceneGraphNode::SetRotation", 7, &N::SetRotation);
    Slot("SceneGraphNode::GetRotation", 8, &N::GetRotation);
    Slot("SceneGraphNode::SetScale", 9, &N::SetScale);
    Slot("SceneGraphNode::GetScale", 10, &N::GetScale);
    Slot("SceneGraphNode::UpdateTransform", 11, &N::UpdateTransform);
    Slot("SceneGraphNode::GetParent", 12, &N::GetParent);
    Slot("SceneGraphNode::GetName", 13, &N::GetName);
    Slot("SceneGraphNode::GetNodeType", 14, &N::GetNodeType);
    Slot("SceneGraphNode::GetLayer", 15, &N::GetLayer);
    Slot("SceneGraphNode::GetChildren", 16, &N::GetChildren);
    Slot("SceneGraphNode::GetPosition", 17, &N::GetPosition);
    Slot("SceneGraphNode::GetRoot", 18, &N::GetRoot);
}

void RendererSlots()
{
    typedef Renderer R;
    Slot("Renderer::AddShaderSearchPath", 1, &R::AddShaderSearchPath);
    Slot("Renderer::Clear", 2, &R::Clear);
    // Reserved takes an entry like any other operation. Dropping it would pull Draw(scene) from
    // slot 4 to 3 and shift the rest with it.
    Slot("Renderer::Reserved", 3, &R::Reserved);
    // Draw has four overloads, and the cast selects one. It also pins the parameter types: a
    // changed signature fails to compile here, whereas an uncast name accepts whatever signature
    // is declared.
    Slot("Renderer::Draw(scene)", 4, static_cast<void (R::*)(Scene*)>(&R::Draw));
    Slot("Renderer::Draw(text)", 5,
         static_cast<void (R::*)(const char*, const char*, float, int, int, const Vec4&)>(&R::Draw));
    Slot("Renderer::Draw(texture, size)", 6,
         static_cast<void (R::*)(Texture*, int, int, int, int, const Vec4&)>(&R::Draw));
    Slot("Renderer::Draw(texture)", 7, static_cast<void (R::*)(Texture*, int, int, const Vec4&)>(&R::Draw));
    Slot("Renderer::DrawLines", 8, &R::DrawLines);
    Slot("Renderer::DrawStatistics", 9, &R::DrawStatistics);
    Slot("Renderer::FinishFrame", 10, &R::FinishFrame);
    Slot("Renderer::GetTime", 11, &R::GetTime);
    Slot("Renderer::GetHeight", 12, &R::GetHeight);
    Slot("Renderer::LoadFont", 13, &R::LoadFont);
    Slot("Renderer::OpenWindow", 14, &R::OpenWindow);
    Slot("Renderer::Resize", 15, &R::Resize);
    Slot("Renderer::SetBloom", 16, &R::SetBloom);
    Slot("Renderer::SetClearColor", 17, &R::SetClearColor);
    Slot("Renderer::SetSSAO", 18, &R::SetSSAO);
    Slot("Renderer::SetWindowTitle", 19, &R::SetWindowTitle);
    Slot("Renderer::PresentFrame", 20, &R::PresentFrame);
    Slot("Renderer::GetWidth", 21, &R::GetWidth);
    Slot("Renderer::BeginGPUTimer", 22, &R::BeginGPUTimer);
    Slot("Renderer::EndGPUTimer", 23, &R::EndGPUTimer);
    Slot("Renderer::HasFocus", 24, &R::HasFocus);
}

void TextureAndMaterialSlots()
{
    Slot("Texture::GetHeight", 1, &Texture::GetHeight);
    Slot("Texture::GetWidth", 2, &Texture::GetWidth);

    typedef Material M;
    Slot("Material::LoadFromFile", 1, &M::LoadFromFile);
    Slot("Material::GetName", 2, &M::GetName);
    Slot("Material::IsOpaque", 3, &M::IsOpaque);
    Slot("Material::SetOpaque", 4, &M::SetOpaque);
    Slot("Material::SetShader", 5, &M::SetShader);
    Slot("Material::SetFloat", 6, &M::SetFloat);
    Slot("Material::SetMatrix", 7, &M::SetMatrix);
    Slot("Material::SetName", 8, &M::SetName);
    Slot("Material::SetTexture", 9, &M::SetTexture);
    Slot("Material::SetVector4", 10, &M::SetVector4);
    Slot("Material::SetVector3", 11, &M::SetVector3);
}

void SceneSlots()
{
    // These names are passed without a cast, which compiles only while none of them is overloaded.
    typedef Scene S;
    Slot("Scene::AddModel", 1, &S::AddModel);
    Slot("Scene::AddLight", 2, &S::AddLight);
    Slot("Scene::AddCamera", 3, &S::AddCamera);
    Slot("Scene::Remove", 4, &S::Remove);
    Slot("Scene::GetMainCamera", 5, &S::GetMainCamera);
    Slot("Scene::GetMaterial", 6, &S::GetMaterial);
    Slot("Scene::GetModel", 7, &S::GetModel);
    Slot("Scene::GetCollidersInAABB", 8, &S::GetCollidersInAABB);
    Slot("Scene::GetColliders", 9, &S::GetColliders);
    Slot("Scene::LoadFromFile", 10, &S::LoadFromFile);
    Slot("Scene::SaveToFile", 11, &S::SaveToFile);
    Slot("Scene::GetRootNode", 12, &S::GetRootNode);
    Slot("Scene::SetSkybox", 13, &S::SetSkybox);
    Slot("Scene::OnNodeAdded", 14, &S::OnNodeAdded);
}

// A subclass's table begins with the node's 18 slots and goes on with its own operations from 19.
// Model, Camera and Light each count from there independently, so one operation added to the node
// would shift the own operations of all three.
void NodeSubclassSlots()
{
    // The node's own operations keep their slots in every subclass.
    Slot("Model::AddChild", 1, &Model::AddChild);
    // GetRoot is the node's last slot. Together with AddChild in slot 1 it marks both ends of the
    // inherited range, and GetAABB follows directly.
    Slot("Model::GetRoot", 18, &Model::GetRoot);
    Slot("Model::GetAABB", 19, &Model::GetAABB);
    Slot("Model::GetMeshNames", 20, &Model::GetMeshNames);
    Slot("Model::GetJointNames", 21, &Model::GetJointNames);
    Slot("Model::GetPath", 22, &Model::GetPath);
    Slot("Model::PlayAnimation", 23, &Model::PlayAnimation);
    Slot("Model::GetMeshMaterial", 24, &Model::GetMeshMaterial);
    Slot("Model::SetMaterialForMesh", 25, &Model::SetMaterialForMesh);
    Slot("Model::SetMaterialForMeshSubstring", 26, &Model::SetMaterialForMeshSubstring);

    typedef Camera C;
    // This is the node's slot 17, not a new one. If Camera declared a GetPosition that no longer
    // overrode the node's, it would get an entry after the inherited ones and be reported here.
    Slot("Camera::GetPosition", 17, &C::GetPosition);
    Slot("Camera::LookAt", 19, &C::LookAt);
    Slot("Camera::MoveForward", 20, &C::MoveForward);
    Slot("Camera::MoveRight", 21, &C::MoveRight);
    Slot("Camera::MoveUp", 22, &C::MoveUp);
    Slot("Camera::Rotate", 23, &C::Rotate);
    Slot("Camera::WorldToScreen", 24, &C::WorldToScreen);
    // The two projections differ only in their number of floats, six here and four below, so the
    // cast decides which slot is being checked.
    Slot("Camera::SetProjection(ortho)", 25,
         static_cast<void (C::*)(float, float, float, float, float, float)>(&C::SetProjection));
    Slot("Camera::SetProjection(perspective)", 26,
         static_cast<void (C::*)(float, float, float, float)>(&C::SetProjection));
    Slot("Camera::SetTargetTexture", 27, &C::SetTargetTexture);
    Slot("Camera::GetViewDirection", 28, &C::GetViewDirection);
    Slot("Camera::GetFar", 29, &C::GetFar);
    Slot("Camera::GetNear", 30, &C::GetNear);

    typedef Light L;
    // Re-declared in Light, yet still the node's slot.
    Slot("Light::SetPosition", 6, &L::SetPosition);
    Slot("Light::SetRotation", 7, &L::SetRotation);
    Slot("Light::GetType", 19, &L::GetType);
    Slot("Light::SetCastShadow", 20, &L::SetCastShadow);
    Slot("Light::SetColor", 21, &L::SetColor);
    Slot("Light::GetColor", 22, &L::GetColor);
    Slot("Light::SetConeAngle", 23, &L::SetConeAngle);
    Slot("Light::SetDirection", 24, &L::SetDirection);
    Slot("Light::SetRadius", 25, &L::SetRadius);
}

void PeripherySlots()
{
    // The classes here do not derive from the node, so each one's numbering starts again at 1.
    typedef Audio A;
    Slot("Audio::Load", 1, &A::Load);
    Slot("Audio::Play", 2, &A::Play);
    Slot("Audio::IsMuted", 3, &A::IsMuted);
    Slot("Audio::SetDopplerFactor", 4, &A::SetDopplerFactor);
    Slot("Audio::SetDopplerVelocity", 5, &A::SetDopplerVelocity);
    Slot("Audio::SetMasterGain", 6, &A::SetMasterGain);
    Slot("Audio::SetMuted", 7, &A::SetMuted);

    Slot("KeyboardInput::IsKeyDown", 1, &KeyboardInput::IsKeyDown);

    typedef MouseInput I;
    Slot("MouseInput::GetPosition", 1, &I::GetPosition);
    Slot("MouseInput::SetPosition", 2, &I::SetPosition);
    Slot("MouseInput::SetRelativeMode", 3, &I::SetRelativeMode);
    Slot("MouseInput::ShowCursor", 4, &I::ShowCursor);
    Slot("MouseInput::IsButtonDown", 5, &I::IsButtonDown);
}

// The node's fields, in their order and with their types, as a host's
// compiler lays out a class of its own derived from the node: the host's
// first field follows the node's last, where the library never writes.
struct NodeFields
{
    // The virtual destructor gives this class a table pointer ahead of its fields, as the node
    // has. Without it the offsets below would be measured against a different start.
    virtual ~NodeFields() {}
    std::list<SceneGraphNode*> children;
    Matrix44 localToWorld;
    int nodeType;
    float scale;
    Vec3 position;
    SceneGraphNode* parent;
    Quaternion rotation;
    std::string name;
    // The int after this flag must be aligned, which leaves padding between them. Swapping the
    // two, or slipping another small field in between, changes offsets or fills that gap.
    bool transformDirty;
    int layer;
};

// The derived field is a char because it needs no alignment and so lands on the first byte the
// base leaves free. An int would be rounded up and could hide a base that had grown by a byte or
// two.
template <class Node>
struct HostClass : Node
{
    char first = 0;
};

// Measures from the start of the Node part to the host's field on a live object. Run on the real
// node and on NodeFields, it gives two numbers that must agree.
template <class Node>
long HostFieldOffset()
{
    HostClass<Node> host;
    return reinterpret_cast<const char*>(&host.first) - reinterpret_cast<const char*>(static_cast<Node*>(&host));
}

// Where each field of the node sits, read from inside a derived class.
struct NodeProbe : SceneGraphNode
{
    // The order of this list must match that of expected in NodeLayout, since the two are compared
    // by index. A field renamed or removed in the node fails to compile here.
    std::vector<long> Offsets() const
    {
        const char* base = reinterpret_cast<const char*>(static_cast<const SceneGraphNode*>(this));
        const auto at = [base](const void* field) { return reinterpret_cast<const char*>(field) - base; };
        return { at(&children), at(&localToWorld), at(&nodeType), at(&scale),          at(&position),
                 at(&parent),   at(&rotation),     at(&name),     at(&transformDirty), at(&layer) };
    }
};

// Three checks that cover for each other. Offsets catch a moved or resized field; size and
// alignment catch one appended at the end; and the host field catches an appended one small enough
// to fit in the tail padding, where the size stays the same.
void NodeLayout()
{
    NodeFields fields;
    const char* base = reinterpret_cast<const char*>(&fields);
    const auto at = [base](const void* field) { return reinterpret_cast<const char*>(field) - base; };
    const std::vector<long> expected = {
        at(&fields.children), at(&fields.localToWorld), at(&fields.nodeType), at(&fields.scale),
        at(&fields.position), at(&fields.parent),       at(&fields.rotation), at(&fields.name),
        at(&fields.transformDirty), at(&fields.layer),
    };
    const std::vector<long> actual = NodeProbe().Offsets();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        if (actual[i] != expected[i])
        {
            // The index counts in NodeFields order from zero: 0 is children, 9 is layer. When a
            // field grows, those after it may be reported too, so look at the lowest index first.
            __builtin_printf("SceneGraphNode field %zu at %ld, expected %ld\n", i, actual[i], expected[i]);
            ++failures;
        }
    }
    // Size and alignment count as one failure even when both differ; the message prints all four
    // numbers.
    if (sizeof(SceneGraphNode) != sizeof(NodeFields) || alignof(SceneGraphNode) != alignof(NodeFields))
    {
        __builtin_printf("SceneGraphNode is %zu bytes aligned to %zu, expected %zu aligned to %zu\n",
                         sizeof(SceneGraphNode), alignof(SceneGraphNode), sizeof(NodeFields), alignof(NodeFields));
        ++failures;
    }
    const long hostField = HostFieldOffset<SceneGraphNode>();
    const long expectedHostField = HostFieldOffset<NodeFields>();
    if (hostField != expectedHostField)
    {
        __builtin_printf("a host class's first field at %ld, expected %ld\n", hostField, expectedHostField);
        ++failures;
    }
}
}

int main()
{
    // The checks are independent of one another and only add to failures, so their order affects
    // just the order of the messages.
    NodeLayout();
    SceneGraphNodeSlots();
    RendererSlots();
    TextureAndMaterialSlots();
    SceneSlots();
    NodeSubclassSlots();
    PeripherySlots();
    if (failures)
    {
        __builtin_printf("%d virtual operations or node fields out of place\n", failures);
        return 1;
    }
    __builtin_printf("every virtual operation is in its slot, every node field in its place\n");
    return 0;
}
