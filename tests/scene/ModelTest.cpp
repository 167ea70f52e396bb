// Models against a real context: the cache, bounds, materials per mesh, the
// combined buffer, reload and the instance lists. Every test uses files of
// its own, since the cache and the lists are process-wide.
#include "scene/ModelImpl.hpp"

#include "ModelFileWriter.hpp"
#include "renderers/opengl/VertexBuffer.hpp"
#include "scene/MaterialImpl.hpp"
#include "scene/Mesh.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace
{
// Runs models against a live GL context, reading buffers back to see what was really uploaded.
// Each test writes its own files to a temporary directory and creates models from them: the first
// model of a path reads the file, fills the cache and enters the instance list, while later ones
// are served from the cache and stay unlisted. Many tests therefore create a first model just to
// prepare the cache and then examine the second. Overwriting a file and reloading its path shows
// which models follow the change. The GL context is shared by the whole suite and must outlive the
// models of every test.
typedef ModelFileWriter W;

class ModelTest : public ::testing::Test
{
protected:
    // One context serves the suite, so GL object names from different tests come from the same
    // name space.
    static void SetUpTestSuite() { context.reset(new GLTestContext(8, 8)); }
    static void TearDownTestSuite() { context.reset(); }
    // A fatal failure here makes GoogleTest skip the test body, so no test makes GL calls without
    // a working context.
    void SetUp() override { ASSERT_TRUE(context->Ok()); }
    // Runs after the body's local models are destroyed, so a GL error raised while deleting their
    // buffers is caught as well.
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // Writing the same name again replaces the file, which is how the reload tests change a model
    // on disk. The returned path is the one to create and look it up by.
    std::string Write(const std::string& name, const W::ModelDesc& desc)
    {
        dir.Write(name, W::Write(desc));
        return dir.File(name);
    }

    // Hands ownership to the caller and checks the error code on the way. A model comes back even
    // when loading fails, so tests may look at it after an expected error. The code starts at -1
    // to show a call that never set it.
    static std::unique_ptr<ModelImpl> Create(const std::string& path, int expected = 0)
    {
        int error = -1;
        std::unique_ptr<ModelImpl> model(static_cast<ModelImpl*>(CreateModel(path, error)));
        EXPECT_EQ(error, expected) << path;
        return model;
    }

    // Looks for the model's address, not for an equal model, in the list kept for the path.
    static bool Listed(const ModelImpl* model, const std::string& path)
    {
        const auto list = ModelImpl::GetInstances(path);
        return std::find(list.begin(), list.end(), model) != list.end();
    }

    // Reads the index buffer back from GL. The element count is in indices, three to a face, so 18
    // elements give 6 faces. The model must have a combined buffer.
    static std::vector<Face> CombinedFaces(const ModelImpl& model)
    {
        const VertexBuffer& buffer = model.GetVertexBuffer();
        std::vector<Face> faces(buffer.GetElementCount() / 3);
        // The copy-read binding is not part of a vertex array's state, so reading through it
        // leaves the index buffer of any bound array alone.
        glBindBuffer(GL_COPY_READ_BUFFER, buffer.GetIndexBufferName());
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(faces.size() * sizeof(Face)),
                           faces.data());
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        return faces;
    }

    // The size GL allocated, which may be more than the vertices in use: room for a transparent
    // mesh stays in it.
    static GLint64 CombinedVertexBytes(const ModelImpl& model)
    {
        GLint64 size = 0;
        glBindBuffer(GL_COPY_READ_BUFFER, model.GetVertexBuffer().GetVertexBufferName());
        glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        return size;
    }

    // Two meshes of 3 and 4 vertices with 1 and 2 faces.
    static W::ModelDesc ThreeAndFour()
    {
        W::ModelDesc desc;
        desc.meshes.push_back(W::Grid("m0", 3, 1));
        desc.meshes.push_back(W::Grid("m1", 4, 2));
        return desc;
    }

    // Belongs to the fixture object, which GoogleTest creates anew for each test, so no two tests
    // share a directory.
    TempDir dir;
    static std::unique_ptr<GLTestContext> context;
};

std::unique_ptr<GLTestContext> ModelTest::context;

TEST_F(ModelTest, SecondModelOfAPathComesFromTheCache)
{
    const std::string path = Write("many.model", W::ManyMeshes(3));
    std::unique_ptr<ModelImpl> first = Create(path);
    ASSERT_EQ(first->GetMeshes().size(), 3u);
    EXPECT_EQ(first->GetNodeType(), SceneGraphNode::TypeModel);
    EXPECT_FALSE(first->GetVertexBuffer().IsGenerated()) << "a model read from disk has no combined buffer";
    ASSERT_NE(ModelImpl::GetCached(path), nullptr);
    EXPECT_FALSE(ModelImpl::GetCached(path)->GetVertexBuffer().IsGenerated());

    // The file is gone: the second model can only come from the cache.
    std::remove(path.c_str());
    std::unique_ptr<ModelImpl> second = Create(path);
    ASSERT_EQ(second->GetMeshes().size(), 3u);
    EXPECT_EQ(second->GetMeshNames(), first->GetMeshNames());
    for (size_t i = 0; i < 3; ++i)
    {
        const Mesh& a = first->GetMeshes()[i];
        const Mesh& b = second->GetMeshes()[i];
        EXPECT_EQ(b.GetVertices().size(), a.GetVertices().size());
        // The same array name means that both models draw from one upload: the mesh buffers are
        // shared, while each mesh still points back to its own model.
        EXPECT_EQ(b.GetVertexBuffer().GetVertexArray(), a.GetVertexBuffer().GetVertexArray());
        EXPECT_NE(b.GetVertexBuffer().GetVertexArray(), 0u);
        EXPECT_EQ(b.GetModel(), second.get());
        EXPECT_EQ(a.GetModel(), first.get());
    }
    EXPECT_TRUE(second->GetVertexBuffer().IsGenerated());
    // Three meshes of 2 faces each: 3 * 2 * 3 = 18 indices.
    EXPECT_EQ(second->GetVertexBuffer().GetElementCount(), 18u);
    EXPECT_TRUE(Listed(first.get(), path));
    EXPECT_FALSE(Listed(second.get(), path));
    EXPECT_FALSE(ModelImpl::GetCached(path)->GetVertexBuffer().IsGenerated())
        << "a generated combined buffer never goes into the cache";

    // Each keeps a transform of its own.
    second->SetPosition(Vec3(5, 0, 0));
    first->UpdateTransform();
    second->UpdateTransform();
    EXPECT_EQ(first->GetWorldTransform().m[12], 0);
    EXPECT_EQ(second->GetWorldTransform().m[12], 5);
}

// The cache and the instance lists go by the file a path leads to, not by its text. An equal
// vertex array name is the evidence that nothing was read twice, since a second read would upload
// buffers of its own.
TEST_F(ModelTest, EverySpellingOfOnePathReadsTheFileOnce)
{
    const std::string path = Write("spelled.model", W::ManyMeshes(2));
    // The directory has to exist, or the spelling through "sub/.." would not resolve.
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path.c_str(), dir.File("link.model").c_str()), 0);
    const std::string relative =
        "./" + std::filesystem::relative(path, std::filesystem::current_path()).string();
    const std::string spellings[] = {
        path,
        dir.Path() + "/./spelled.model",
        dir.Path() + "/sub/../spelled.model",
        dir.Path() + "//spelled.model",
        relative,
        dir.File("link.model"),
    };
    std::unique_ptr<ModelImpl> first = Create(path);
    const unsigned array = first->GetMeshes()[1].GetVertexBuffer().GetVertexArray();
    std::vector<std::unique_ptr<ModelImpl>> models;
    for (const std::string& spelling : spellings)
    {
        models.push_back(Create(spelling));
        const ModelImpl& model = *models.back();
        EXPECT_EQ(model.GetPath(), spelling) << "each model keeps the path it was made with";
        ASSERT_EQ(model.GetMeshes().size(), 2u) << spelling;
        EXPECT_EQ(model.GetMeshes()[1].GetVertexBuffer().GetVertexArray(), array) << spelling << " was read again";
        EXPECT_EQ(ModelImpl::GetCached(spelling), ModelImpl::GetCached(path)) << spelling;
        // The list holds the one model that read the file, whichever spelling asks and however
        // many served models are alive.
        EXPECT_EQ(ModelImpl::GetInstances(spelling), (std::vector<const ModelImpl*>{ first.get() })) << spelling;
    }

    // A reload through any spelling reaches the model that read the file.
    Write("spelled.model", W::ManyMeshes(3));
    CaptureOutput cap;
    ModelImpl::Reload(dir.File("link.model"));
    // The message appears once, because one listed model exists; the six served ones are not
    // reloaded.
    EXPECT_EQ(cap.Take(), "Reloading model instance.\n");
    EXPECT_EQ(first->GetMeshes().size(), 3u);

    // With the file gone, a spelling that resolved before still finds it.
    std::remove(path.c_str());
    // The file can no longer be looked up on disk, so the spelling must have been remembered from
    // its earlier use. The three meshes show that the reloaded data is served.
    std::unique_ptr<ModelImpl> late = Create(relative);
    EXPECT_EQ(late->GetMeshes().size(), 3u);
    EXPECT_EQ(late->GetPath(), relative);

    // Another file of the same name is another model, also when a link that
    // named the first one is turned to it.
    const std::string other = Write("sub/spelled.model", W::ManyMeshes(1));
    EXPECT_EQ(Create(other)->GetMeshes().size(), 1u);
    ASSERT_EQ(std::remove(dir.File("link.model").c_str()), 0);
    ASSERT_EQ(symlink(other.c_str(), dir.File("link.model").c_str()), 0);
    // What was remembered for the link must give way to what it points to now: one mesh from the
    // other file, not three from the first.
    EXPECT_EQ(Create(dir.File("link.model"))->GetMeshes().size(), 1u);
}

// The two parts lie side by side along x, the second from 1 to 2. Moving the model by 10 gives 10
// to 12 for the whole and 11 to 12 for the second mesh.
TEST_F(ModelTest, BoundsAfterLoadAndAfterAMove)
{
    W::ModelDesc desc = W::ManyMeshes(2);
    const std::string path = Write("bounds.model", desc);
    std::unique_ptr<ModelImpl> model = Create(path);
    EXPECT_EQ(model->GetAABBMax().x, 2);
    // The transform has to be updated before the bounds are solved, since the world box is derived
    // from the world matrix.
    model->UpdateTransform();
    model->SolveWorldAABB();
    Vec3 min;
    Vec3 max;
    model->GetAABB(min, max);
    EXPECT_EQ(max.x, 2);
    EXPECT_EQ(min.x, 0);

    model->SetPosition(Vec3(10, 20, 30));
    model->UpdateTransform();
    model->SolveWorldAABB();
    model->GetAABB(min, max);
    EXPECT_EQ(min.x, 10);
    EXPECT_EQ(max.x, 12);
    EXPECT_EQ(max.y, 21);
    EXPECT_EQ(min.z, 30);
    const Mesh& second = model->GetMeshes()[1];
    EXPECT_EQ(second.GetAABBMinWorld().x, 11);
    EXPECT_EQ(second.GetAABBMaxWorld().x, 12);
    // The mesh holds the address of the model's matrix, not a copy, so it sees later moves. It
    // also means that the model must outlive this use of its meshes.
    EXPECT_EQ(second.GetWorldMatrix(), &model->GetWorldTransform());
}

// Merging appends the meshes in order and raises each one's indices by the vertices before it. The
// first mesh has 3 vertices, so the second mesh's last index, 3, becomes 6 in the merged buffer.
TEST_F(ModelTest, CombinedBufferMergesTheOpaqueMeshes)
{
    const std::string path = Write("merge.model", ThreeAndFour());
    std::unique_ptr<ModelImpl> first = Create(path);
    std::unique_ptr<ModelImpl> model = Create(path);
    ASSERT_TRUE(model->GetVertexBuffer().IsGenerated());
    std::vector<Face> faces = CombinedFaces(*model);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(CombinedVertexBytes(*model), static_cast<GLint64>(7 * sizeof(Vertex)));
    EXPECT_EQ(faces[0].a, 0);
    EXPECT_EQ(faces[1].a, 3) << "the second mesh's indices are raised by 3";
    EXPECT_EQ(faces[2].c, 3 + 3);

    // The first mesh turns transparent: the second's faces come first, with
    // their own indices, and the room left holds a zero face.
    MaterialImpl glass;
    // Changing to a transparent material rebuilds the buffer without that mesh but at the old
    // size: still 7 vertices and 3 faces. The leftover face of three zeros has no area and draws
    // nothing.
    glass.SetOpaque(false);
    model->SetMaterialForMesh(&glass, "m0");
    faces = CombinedFaces(*model);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(CombinedVertexBytes(*model), static_cast<GLint64>(7 * sizeof(Vertex)));
    EXPECT_EQ(faces[0].a, 0);
    EXPECT_EQ(faces[1].c, 3);
    EXPECT_EQ(faces[2].a, 0);
    EXPECT_EQ(faces[2].b, 0);
    EXPECT_EQ(faces[2].c, 0);
}

// Served models hold a combined buffer jointly for as long as the same meshes are opaque. The
// steps depend on each other: the models a, b and c are released or changed in an order that
// leaves b and c as the last holders of the shared buffer.
TEST_F(ModelTest, ServedModelsShareACombinedBufferWhileTheirMeshesAreOpaqueAlike)
{
    const std::string path = Write("shared.model", ThreeAndFour());
    std::unique_ptr<ModelImpl> first = Create(path);
    std::unique_ptr<ModelImpl> a = Create(path);
    std::unique_ptr<ModelImpl> b = Create(path);
    const GLuint shared = b->GetVertexBuffer().GetVertexArray();
    ASSERT_NE(shared, 0u);
    EXPECT_EQ(a->GetVertexBuffer().GetVertexArray(), shared);
    EXPECT_EQ(a->GetVertexBuffer().GetVertexBufferName(), b->GetVertexBuffer().GetVertexBufferName());

    // A material change builds a buffer of the model's own and leaves the
    // shared one to the others, whole.
    MaterialImpl glass;
    glass.SetOpaque(false);
    a->SetMaterialForMesh(&glass, "m0");
    EXPECT_NE(a->GetVertexBuffer().GetVertexArray(), shared);
    EXPECT_EQ(b->GetVertexBuffer().GetVertexArray(), shared);
    ASSERT_TRUE(glIsVertexArray(shared));
    std::vector<Face> faces = CombinedFaces(*b);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(faces[1].a, 3) << "the shared buffer still holds both meshes";
    EXPECT_EQ(CombinedFaces(*a)[1].c, 3) << "the changed model's buffer holds the second mesh only";

    std::unique_ptr<ModelImpl> c = Create(path);
    EXPECT_EQ(c->GetVertexBuffer().GetVertexArray(), shared) << "served while the shared buffer lives";

    // The meshes' own material turns transparent: the shared buffer no
    // longer matches what a model served now must hold.
    MaterialImpl* standard = MaterialImpl::GetDefaultMaterial();
    // The default material is used by every mesh that was given no other, so this one change makes
    // all meshes of the next served model transparent.
    standard->SetOpaque(false);
    std::unique_ptr<ModelImpl> d = Create(path);
    // Must be set back at once: the default material is shared by the whole process, and later
    // models and tests count on it being opaque.
    standard->SetOpaque(true);
    EXPECT_NE(d->GetVertexBuffer().GetVertexArray(), shared);
    for (const Face& face : CombinedFaces(*d))
    {
        EXPECT_EQ(face.a + face.b + face.c, 0) << "no opaque mesh, no faces";
    }

    // New meshes after a reload: a new buffer over them.
    W::ModelDesc bigger = ThreeAndFour();
    bigger.meshes.push_back(W::Grid("m2", 5, 1));
    Write("shared.model", bigger);
    CaptureOutput cap;
    ModelImpl::Reload(path);
    cap.Take();
    std::unique_ptr<ModelImpl> e = Create(path);
    EXPECT_NE(e->GetVertexBuffer().GetVertexArray(), shared);
    // 1 + 2 + 1 faces and 3 + 4 + 5 vertices, against 3 faces in the buffer built before the
    // reload.
    EXPECT_EQ(CombinedFaces(*e).size(), 4u);
    EXPECT_EQ(CombinedVertexBytes(*e), static_cast<GLint64>(12 * sizeof(Vertex)));
    EXPECT_EQ(CombinedFaces(*c).size(), 3u) << "a model served before keeps its meshes and their buffer";

    // The last model holding the shared buffer deletes it.
    b.reset();
    EXPECT_TRUE(glIsVertexArray(shared));
    c.reset();
    EXPECT_FALSE(glIsVertexArray(shared));
}

// The shape is compared as an address and serves as an identity: equal addresses stand for equal
// triangles. Models are prepared in every way a buffer can come about, and the table then compares
// them in pairs.
TEST_F(ModelTest, CombinedBuffersOfOneShapeAreThoseOfOneReadWithTheSameMeshesOpaque)
{
    // What the instanced depth passes group models by: the same for buffers
    // that hold the same triangles, whichever model built them, and never
    // for two files under one spelling or for two reads of one file.
    const std::string path = Write("shape.model", ThreeAndFour());
    std::unique_ptr<ModelImpl> listed = Create(path);
    std::unique_ptr<ModelImpl> served = Create(path);
    std::unique_ptr<ModelImpl> servedToo = Create(path);
    std::unique_ptr<ModelImpl> rebuilt = Create(path);
    MaterialImpl solid;
    MaterialImpl glass;
    glass.SetOpaque(false);
    // Another material that is opaque too: the buffer is built again, but it holds the same
    // triangles and so must keep the same shape.
    rebuilt->SetMaterialForMesh(&solid, "m0");
    std::unique_ptr<ModelImpl> glassy = Create(path);
    glassy->SetMaterialForMesh(&glass, "m0");
    std::unique_ptr<ModelImpl> glassyToo = Create(path);
    // Reaches the same mesh by another route, since "0" occurs in "m0" and not in "m1".
    glassyToo->SetMaterialForMeshSubstring(&glass, "0");
    ASSERT_EQ(listed->GetCombinedShape(), nullptr) << "read from disk: no combined buffer";
    // The material change is what gives this model a combined buffer at all; before it, the shape
    // is null.
    listed->SetMaterialForMesh(&solid, "m1");

    // The same relative spelling in two directories.
    ASSERT_EQ(mkdir(dir.File("one").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.File("two").c_str(), 0700), 0);
    Write("one/twin.model", ThreeAndFour());
    Write("two/twin.model", ThreeAndFour());
    std::unique_ptr<ModelImpl> twins[2];
    const char* const twinDirs[2] = { "one", "two" };
    for (int i = 0; i < 2; ++i)
    {
        // Changes the working directory for this pass of the loop, so that the same relative name
        // leads to a different file each time.
        WorkingDirectory inside(dir.File(twinDirs[i]));
        ASSERT_TRUE(inside.Entered());
        // This model reads the file and is destroyed at once. It is needed so that the next one
        // comes from the cache and has a combined buffer.
        Create("twin.model");
        twins[i] = Create("twin.model");
        ASSERT_EQ(twins[i]->GetPath(), "twin.model");
    }

    // A reload between two models served from one file, and the listed
    // model, whose buffer (built before) stays as it was.
    const void* listedBefore = listed->GetCombinedShape();
    W::ModelDesc bigger = ThreeAndFour();
    bigger.meshes.push_back(W::Grid("m2", 5, 1));
    Write("shape.model", bigger);
    {
        CaptureOutput quiet;
        ModelImpl::Reload(path);
    }
    std::unique_ptr<ModelImpl> afterReload = Create(path);
    std::unique_ptr<ModelImpl> afterReloadToo = Create(path);
    // Mesh "m2" exists only since the reload, so this also shows that the model was served the new
    // data.
    afterReloadToo->SetMaterialForMesh(&solid, "m2");

    struct Row
    {
        const char* what;
        const ModelImpl* a;
        const ModelImpl* b;
        bool same;
    };
    const Row rows[] = {
        { "two models served from one file", served.get(), servedToo.get(), true },
        { "a rebuild with the meshes opaque as before", served.get(), rebuilt.get(), true },
        { "the model that read the file, rebuilt", served.get(), listed.get(), true },
        { "one mesh turned transparent", served.get(), glassy.get(), false },
        { "the same mesh turned transparent in two models", glassy.get(), glassyToo.get(), true },
        { "two files under one spelling", twins[0].get(), twins[1].get(), false },
        { "models served before and after a reload", served.get(), afterReload.get(), false },
        { "two models served after a reload", afterReload.get(), afterReloadToo.get(), true },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Both shapes must exist first, or two null pointers would count as the same shape.
        ASSERT_NE(row.a->GetCombinedShape(), nullptr);
        ASSERT_NE(row.b->GetCombinedShape(), nullptr);
        EXPECT_EQ(row.a->GetCombinedShape() == row.b->GetCombinedShape(), row.same);
        if (row.same)
        {
            // Equal shapes promise equal contents, so the sizes are checked too. Different shapes
            // promise nothing about sizes.
            EXPECT_EQ(CombinedFaces(*row.a).size(), CombinedFaces(*row.b).size());
            EXPECT_EQ(CombinedVertexBytes(*row.a), CombinedVertexBytes(*row.b));
        }
    }
    // The reload gave this model three meshes, but its combined buffer still holds the 3 faces of
    // the earlier two.
    EXPECT_EQ(listed->GetCombinedShape(), listedBefore) << "a reload leaves the combined buffer as it was";
    EXPECT_EQ(CombinedFaces(*listed).size(), 3u);
}

// Combined indices are 16 bits wide, so 65536 vertices, numbered 0 to 65535, are the most that
// fit; one more and no buffer is made. Skinned models and models without faces get none either.
TEST_F(ModelTest, CombinedBufferLimits)
{
    struct Case
    {
        const char* name;
        W::ModelDesc desc;
        bool generated;
    };
    W::ModelDesc limit;
    limit.meshes.push_back(W::Grid("a", 65535, 2));
    limit.meshes.push_back(W::Grid("b", 1, 0));
    W::ModelDesc over = limit;
    over.meshes.push_back(W::Grid("c", 1, 0));
    // A single mesh stores its face count in 16 bits, but the sum may go beyond that: 40000 +
    // 40000 faces must still merge.
    W::ModelDesc manyFaces;
    manyFaces.meshes.push_back(W::Grid("a", 300, 40000));
    manyFaces.meshes.push_back(W::Grid("b", 300, 40000));
    W::ModelDesc noFaces;
    noFaces.meshes.push_back(W::Grid("a", 3, 0));
    const Case cases[] = {
        { "65536 vertices", limit, true },
        { "65537 vertices", over, false },
        { "80000 faces", manyFaces, true },
        { "skinned", W::SkinnedStrip(), false },
        { "no faces", noFaces, false },
    };
    for (const Case& c : cases)
    {
        const std::string path = Write(std::string(c.name) + ".model", c.desc);
        std::unique_ptr<ModelImpl> first = Create(path);
        std::unique_ptr<ModelImpl> model = Create(path);
        EXPECT_EQ(model->GetVertexBuffer().IsGenerated(), c.generated) << c.name;
        // Setting a material goes through the rebuild, which must reach the same decision as the
        // first build: no buffer appears for a model over the limit and none is lost below it.
        model->SetMaterialForMesh(MaterialImpl::GetDefaultMaterial(), model->GetMeshNames()[0]);
        EXPECT_EQ(model->GetVertexBuffer().IsGenerated(), c.generated) << c.name << " after a material change";
    }
    const std::string path = Write("faces.model", manyFaces);
    std::unique_ptr<ModelImpl> first = Create(path);
    std::unique_ptr<ModelImpl> model = Create(path);
    const std::vector<Face> faces = CombinedFaces(*model);
    ASSERT_EQ(faces.size(), 80000u);
    EXPECT_EQ(faces[39999].c, manyFaces.meshes[0].faces[39999].c);
    // Face 40000 is the first of the second mesh, whose indices are raised by the 300 vertices
    // before it.
    EXPECT_EQ(faces[40000].a, 300 + manyFaces.meshes[1].faces[0].a);
    EXPECT_EQ(faces[79999].c, 300 + manyFaces.meshes[1].faces[39999].c);
}

// Lookups by name treat duplicates differently: joint names are collected from every mesh of that
// name, while setting a material stops at the first match. Unknown names and a null material are
// reported and change nothing.
TEST_F(ModelTest, MaterialsPerMesh)
{
    W::ModelDesc desc = W::ManyMeshes(3);
    // Gives meshes 0 and 2 the same name, which the checks on joint names and on the first match
    // rely on.
    desc.meshes[2].name = "part0";
    desc.meshes[0].hasSkin = 1;
    // One influence for each of the mesh's 4 vertices, as the skin record requires.
    desc.meshes[0].influences.assign(4, Influence());
    W::JointDesc joint;
    joint.name = "j0";
    desc.meshes[0].joints = { joint };
    desc.meshes[2].hasSkin = 1;
    desc.meshes[2].influences.assign(4, Influence());
    joint.name = "j1";
    desc.meshes[2].joints = { joint };
    const std::string path = Write("materials.model", desc);
    std::unique_ptr<ModelImpl> model = Create(path);
    EXPECT_EQ(model->GetJointNames("part0"), (std::vector<std::string>{ "j0", "j1" }));
    EXPECT_TRUE(model->GetJointNames("nothing").empty());
    EXPECT_EQ(model->GetMeshMaterial("part1"), MaterialImpl::GetDefaultMaterial());

    MaterialImpl material;
    CaptureOutput cap;
    EXPECT_EQ(model->GetMeshMaterial("nothing"), nullptr);
    model->SetMaterialForMesh(&material, "nothing");
    model->SetMaterialForMesh(nullptr, "part1");
    model->SetMaterialForMeshSubstring(&material, "zzz");
    // The four messages are compared as one text, so their order has to follow the four calls
    // above.
    EXPECT_EQ(cap.Take(), "GetMeshMaterial: Mesh nothing was not found.\n"
                          "SetMaterialForMesh: nothing was not found.\n"
                          "Tried to set a null material for mesh part1\n"
                          "SetMaterialForMeshSubstring: None of the mesh names in model " +
                              path + " contain zzz\n");

    model->SetMaterialForMesh(&material, "part0");
    EXPECT_EQ(model->GetMeshes()[0].GetMaterial(), &material);
    EXPECT_EQ(model->GetMeshes()[2].GetMaterial(), MaterialImpl::GetDefaultMaterial()) << "the first match only";
    MaterialImpl other;
    model->SetMaterialForMeshSubstring(&other, "");
    for (const Mesh& mesh : model->GetMeshes())
    {
        EXPECT_EQ(mesh.GetMaterial(), &other);
    }
}

// Assignment takes the path and the meshes but leaves name, position and parent, which belong to
// the node's place in the scene. The meshes must point to the target afterwards; left pointing to
// the source, they would dangle once it is gone.
TEST_F(ModelTest, CopyAssignmentKeepsTheNodeAndTakesTheMeshes)
{
    const std::string path = Write("copy.model", W::ManyMeshes(2));
    std::unique_ptr<ModelImpl> source = Create(path);
    ModelImpl parent;
    ModelImpl target;
    target.SetName("target");
    target.SetPosition(Vec3(1, 2, 3));
    parent.AddChild(&target);
    target = *source;
    EXPECT_EQ(target.GetName(), "target");
    EXPECT_EQ(target.GetPosition().y, 2);
    EXPECT_EQ(target.GetParent(), &parent);
    EXPECT_EQ(target.GetPath(), path);
    ASSERT_EQ(target.GetMeshes().size(), 2u);
    for (const Mesh& mesh : target.GetMeshes())
    {
        EXPECT_EQ(mesh.GetModel(), &target);
    }
    EXPECT_FALSE(Listed(&target, path));
    // The target is a local declared after parent and is destroyed first. Emptying the list means
    // that parent holds no pointer to it by then.
    parent.GetChildren().clear();
}

// A failed load still yields a model that knows its path, but it has no meshes and enters neither
// the cache nor the instance list, so a later attempt is not answered from a failure.
TEST_F(ModelTest, MissingFileAndDirectory)
{
    std::unique_ptr<ModelImpl> missing = Create(dir.File("none.model"), 11);
    EXPECT_EQ(missing->GetPath(), dir.File("none.model"));
    EXPECT_TRUE(missing->GetMeshes().empty());
    EXPECT_EQ(ModelImpl::GetCached(dir.File("none.model")), nullptr);
    EXPECT_FALSE(Listed(missing.get(), dir.File("none.model")));
    CaptureOutput cap;
    std::unique_ptr<ModelImpl> directory = Create(dir.Path(), 11);
    EXPECT_EQ(cap.Take(), "MakeModel: " + dir.Path() + " not found!\n");
}

// A reload swaps the meshes of listed models and of the cached copy. Served models keep theirs,
// and a material set on a listed model falls back to the default because its meshes are new.
TEST_F(ModelTest, ReloadReplacesTheMeshesOfTheListedModels)
{
    const std::string path = Write("reload.model", W::ManyMeshes(2));
    std::unique_ptr<ModelImpl> listed = Create(path);
    std::unique_ptr<ModelImpl> copy = Create(path);
    MaterialImpl material;
    listed->SetMaterialForMesh(&material, "part0");
    listed->SetPosition(Vec3(0, 100, 0));
    listed->UpdateTransform();
    // Remembered for comparison after the reload. The served copy still holds the old meshes, so
    // this array name stays in use and cannot be handed out again for the new ones.
    const unsigned oldArray = listed->GetMeshes()[0].GetVertexBuffer().GetVertexArray();

    W::ModelDesc bigger = W::ManyMeshes(3);
    bigger.aabbMax = Vec3(3, 4, 5);
    Write("reload.model", bigger);
    CaptureOutput cap;
    ModelImpl::Reload(path);
    EXPECT_EQ(cap.Take(), "Reloading model instance.\n");
    ASSERT_EQ(listed->GetMeshes().size(), 3u);
    EXPECT_EQ(ModelImpl::GetCached(path)->GetMeshes().size(), 3u);
    EXPECT_EQ(copy->GetMeshes().size(), 2u) << "models served from the cache keep their meshes";
    const Mesh& first = listed->GetMeshes()[0];
    EXPECT_EQ(first.GetMaterial(), MaterialImpl::GetDefaultMaterial());
    EXPECT_EQ(first.GetModel(), listed.get());
    EXPECT_NE(first.GetVertexBuffer().GetVertexArray(), oldArray);
    EXPECT_TRUE(first.GetVertexBuffer().IsGenerated());
    // World bounds are rebuilt at once.
    Vec3 min;
    Vec3 max;
    listed->GetAABB(min, max);
    // The new box reaches up to 4 and the model stands at 100, giving 104. Neither UpdateTransform
    // nor SolveWorldAABB is called in between, so the reload must do this itself.
    EXPECT_EQ(max.y, 104);
    EXPECT_EQ(listed->GetMeshes()[2].GetAABBMaxWorld().y, 101);
    EXPECT_EQ(listed->GetMeshes()[2].GetWorldMatrix(), &listed->GetWorldTransform());

    // A half-written file changes nothing.
    const std::string whole = W::Write(W::ManyMeshes(5));
    // Half of a valid file, as met when a reload comes while the file is still being written.
    // Parsing has to succeed before any model is touched.
    dir.Write("reload.model", whole.substr(0, whole.size() / 2));
    // Taken before the second reload, and the mesh is fetched afresh afterwards, because a reload
    // may replace the meshes that the reference points into.
    const unsigned goodArray = first.GetVertexBuffer().GetVertexArray();
    CaptureOutput cap2;
    ModelImpl::Reload(path);
    EXPECT_EQ(cap2.Take(), "Corrupted or incomplete model (terminator not found): " + path +
                               "\nModelImpl::Reload: " + path + " keeps its last good data.\n");
    ASSERT_EQ(listed->GetMeshes().size(), 3u);
    EXPECT_EQ(listed->GetMeshes()[0].GetVertexBuffer().GetVertexArray(), goodArray);
    EXPECT_EQ(ModelImpl::GetCached(path)->GetMeshes().size(), 3u);
}

TEST_F(ModelTest, InstanceListsFollowCreationDestructionAndPathChanges)
{
    const std::string a = Write("a.model", W::ManyMeshes(1));
    const std::string b = Write("b.model", W::ManyMeshes(2));
    std::unique_ptr<ModelImpl> first = Create(a);
    std::unique_ptr<ModelImpl> second = Create(a);
    EXPECT_EQ(ModelImpl::GetInstances(a).size(), 1u);
    EXPECT_TRUE(Listed(first.get(), a));

    // A listed model read again from another path moves to that path's list.
    EXPECT_EQ(MakeModel(*first, b), 0);
    EXPECT_FALSE(Listed(first.get(), a));
    EXPECT_TRUE(Listed(first.get(), b));
    EXPECT_EQ(first->GetMeshes().size(), 2u);
    first.reset();
    EXPECT_TRUE(ModelImpl::GetInstances(b).empty());
    // The list for the first path stays empty although a served model of it is alive: served
    // models do not move up when the listed one leaves.
    EXPECT_TRUE(ModelImpl::GetInstances(a).empty());

    // With the listed model gone, a reload touches the cached copy only.
    Write("a.model", W::ManyMeshes(4));
    CaptureOutput cap;
    ModelImpl::Reload(a);
    EXPECT_EQ(cap.Take(), "");
    // The cached copy follows the file to 4 meshes without any listed model, so the next model
    // created from this path gets the new data, while the one served earlier keeps its single
    // mesh.
    EXPECT_EQ(ModelImpl::GetCached(a)->GetMeshes().size(), 4u);
    EXPECT_EQ(second->GetMeshes().size(), 1u);
}
}
