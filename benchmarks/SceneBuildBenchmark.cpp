// Building scenes, at two sizes each so that the growth shows (a linear build
// costs ten times as much for ten times the objects):
//
//   AddCachedModels/*  CreateModel of one model file already in the cache,
//                      then Scene::AddModel, for every model; against a plain
//                      loop that allocates as many nodes and keeps them in a
//                      list. The counter per_model is the library's time for
//                      one model (in seconds, shown as us).
//   LoadNodeLines/*    Scene::LoadFromFile of a file of "node" lines (a name
//                      and a position each), against read() of the same file.
//   LoadModelLines/*   the same with "model" blocks (a name, the cached path
//                      and a position each).
//   BuildChain/*       a chain of plain nodes in a scene, each added under the
//                      one before with AddChild, then one transform update;
//                      against a plain loop that links as many nodes and
//                      passes down the chain once. The nodes are allocated
//                      outside the timing on both sides.
//
// Deleting what an iteration built is not timed. The process's heap after
// the model rows is slower to allocate from for a while (floors included), so
// compare each row with its own floor of the same run. Models are served from the
// cache and share one combined vertex buffer, which the first of them builds:
// a headless OpenGL context is current throughout.
#include "ModelFileWriter.hpp"
#include "Veyrakon"
#include "renderers/opengl/RendererImpl.hpp"
#include "scene/SceneImpl.hpp"
#include "support/AssetDir.hpp"
#include "support/CaptureStdout.hpp"
#include "support/GLTestContext.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct World
{
    std::unique_ptr<GLTestContext> context;
    std::unique_ptr<TempDir> dir;
    Renderer* renderer = nullptr;
    std::string modelPath;
    bool ok = false;
};

// Output of the library (its log lines) goes to /dev/null while it is built
// and used, so that only the report reaches standard output.
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved = -1;
};

World& GetWorld()
{
    static World w;
    static bool made = false;
    if (made)
    {
        return w;
    }
    made = true;
    QuietStdout quiet;
    w.context = std::make_unique<GLTestContext>(64, 64);
    if (!w.context->Ok())
    {
        return w;
    }
    w.dir = std::make_unique<TempDir>();
    w.modelPath = w.dir->File("cube.vkm");
    const bool written =
        ModelFileWriter::WriteFile(w.modelPath, ModelFileWriter::Write(ModelFileWriter::UnitCube()));
    w.renderer = CreateRenderer(TestAssetDir());
    const int opened = w.renderer ? w.renderer->OpenWindow(64, 64, false, 1, false) : -1;
    // The first model reads the file; every later one is served from the cache.
    int error = -1;
    std::unique_ptr<Model> first(written && opened == 0 ? CreateModel(w.modelPath, error) : nullptr);
    w.ok = first && error == 0;
    return w;
}

std::string WriteText(World& w, const std::string& name, const std::string& text)
{
    const std::string path = w.dir->File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A file of count plain nodes, or of count models of the cached path.
std::string SceneText(World& w, int count, bool models)
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        const std::string name = std::to_string(i);
        if (models)
        {
            text += "model m" + name + "\npath " + w.modelPath + "\n";
        }
        else
        {
            text += "node n" + name + "\n";
        }
        text += "position " + std::to_string(i % 100) + " " + std::to_string(i / 100) + " 0\n";
    }
    return text;
}

size_t ReadWhole(const std::string& path, std::vector<char>& buffer)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return 0;
    }
    size_t done = 0;
    for (;;)
    {
        if (done == buffer.size())
        {
            buffer.resize(buffer.size() * 2 + 4096);
        }
        const ssize_t got = read(fd, buffer.data() + done, buffer.size() - done);
        if (got <= 0)
        {
            break;
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done;
}

World* Prepare(benchmark::State& state)
{
    World& w = GetWorld();
    if (!w.ok)
    {
        state.SkipWithError("no GL context or model");
        return nullptr;
    }
    return &w;
}

void BM_LibraryAddCachedModels(benchmark::State& state)
{
    World* w = Prepare(state);
    if (!w)
    {
        return;
    }
    const int count = static_cast<int>(state.range(0));
    QuietStdout quiet;
    std::vector<Model*> models;
    models.reserve(static_cast<size_t>(count));
    for (auto _ : state)
    {
        std::unique_ptr<Scene> scene(CreateScene());
        for (int i = 0; i < count; ++i)
        {
            int error = 0;
            Model* model = CreateModel(w->modelPath, error);
            model->SetPosition(Vec3(static_cast<float>(i % 100), static_cast<float>(i / 100), 0));
            scene->AddModel(model);
            models.push_back(model);
        }
        state.PauseTiming();
        scene.reset();
        for (Model* model : models)
        {
            delete model;
        }
        models.clear();
        state.ResumeTiming();
    }
    state.counters["per_model"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Allocating the nodes and keeping them in a list: what any scene of nodes
// must do at least.
void BM_FloorAddCachedModels(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<SceneGraphNode*> nodes;
    nodes.reserve(static_cast<size_t>(count));
    for (auto _ : state)
    {
        std::list<SceneGraphNode*> children;
        for (int i = 0; i < count; ++i)
        {
            SceneGraphNode* node = new SceneGraphNode();
            node->SetPosition(Vec3(static_cast<float>(i % 100), static_cast<float>(i / 100), 0));
            children.push_back(node);
            nodes.push_back(node);
        }
        benchmark::DoNotOptimize(children.back());
        state.PauseTiming();
        for (SceneGraphNode* node : nodes)
        {
            delete node;
        }
        nodes.clear();
        state.ResumeTiming();
    }
}

void LoadLines(benchmark::State& state, bool models)
{
    World* w = Prepare(state);
    if (!w)
    {
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const std::string path = WriteText(*w, models ? "models.scene" : "nodes.scene", SceneText(*w, count, models));
    QuietStdout quiet;
    for (auto _ : state)
    {
        std::unique_ptr<Scene> scene(CreateScene());
        if (!scene->LoadFromFile(path))
        {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
}

void ReadLines(benchmark::State& state, bool models)
{
    World* w = Prepare(state);
    if (!w)
    {
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const std::string path = WriteText(*w, models ? "models.scene" : "nodes.scene", SceneText(*w, count, models));
    for (auto _ : state)
    {
        std::vector<char> buffer;
        benchmark::DoNotOptimize(ReadWhole(path, buffer));
        benchmark::DoNotOptimize(buffer.data());
    }
}

void BM_LibraryLoadNodeLines(benchmark::State& state)
{
    LoadLines(state, false);
}

void BM_FloorLoadNodeLines(benchmark::State& state)
{
    ReadLines(state, false);
}

void BM_LibraryLoadModelLines(benchmark::State& state)
{
    LoadLines(state, true);
}

void BM_FloorLoadModelLines(benchmark::State& state)
{
    ReadLines(state, true);
}

void BM_LibraryBuildChain(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<SceneGraphNode>> nodes;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < count; ++i)
        {
            nodes.push_back(std::make_unique<SceneGraphNode>());
            nodes.back()->SetPosition(Vec3(1, 0, 0));
        }
        state.ResumeTiming();
        std::unique_ptr<Scene> scene(CreateScene());
        SceneGraphNode* tail = scene->GetRootNode();
        for (const std::unique_ptr<SceneGraphNode>& node : nodes)
        {
            tail->AddChild(node.get());
            tail = node.get();
        }
        scene->GetRootNode()->UpdateTransform();
        benchmark::DoNotOptimize(tail->GetLocalToWorld().m[12]);
        state.PauseTiming();
        // Deepest first, so no node outlives its parent.
        while (!nodes.empty())
        {
            nodes.pop_back();
        }
        scene.reset();
        state.ResumeTiming();
    }
}

// Linking as many nodes, each under the one before, and one pass down the
// chain.
void BM_FloorBuildChain(benchmark::State& state)
{
    struct Link
    {
        std::list<Link*> children;
        Link* parent = nullptr;
        float x = 0;
    };
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<Link>> links;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < count; ++i)
        {
            links.push_back(std::make_unique<Link>());
        }
        state.ResumeTiming();
        Link root;
        Link* tail = &root;
        for (const std::unique_ptr<Link>& link : links)
        {
            link->parent = tail;
            tail->children.push_back(link.get());
            tail = link.get();
        }
        for (const std::unique_ptr<Link>& link : links)
        {
            link->x = link->parent->x + 1;
        }
        benchmark::DoNotOptimize(tail->x);
        state.PauseTiming();
        links.clear();
        state.ResumeTiming();
    }
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("count")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}
}

BENCHMARK(BM_LibraryAddCachedModels)->Name("AddCachedModels/library")->Apply(Sizes);
BENCHMARK(BM_FloorAddCachedModels)->Name("AddCachedModels/floor")->Apply(Sizes);
BENCHMARK(BM_LibraryLoadNodeLines)->Name("LoadNodeLines/library")->Apply(Sizes);
BENCHMARK(BM_FloorLoadNodeLines)->Name("LoadNodeLines/floor")->Apply(Sizes);
BENCHMARK(BM_LibraryLoadModelLines)->Name("LoadModelLines/library")->Apply(Sizes);
BENCHMARK(BM_FloorLoadModelLines)->Name("LoadModelLines/floor")->Apply(Sizes);
BENCHMARK(BM_LibraryBuildChain)->Name("BuildChain/library")->Apply(Sizes);
BENCHMARK(BM_FloorBuildChain)->Name("BuildChain/floor")->Apply(Sizes);

BENCHMARK_MAIN();
