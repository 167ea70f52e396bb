// Reading a large model file from a warm page cache: the model reader's
// parse of the file's bytes, the whole load (read and parse), and a plain
// read() of the same file for comparison, each in bytes per second.
//
// The file (at least VK_BENCH_MODEL_MB megabytes of vertex data, default 100)
// is written to a temporary directory when the program starts and removed
// when it ends.
#include "ModelFileWriter.hpp"
#include "scene/ModelFile.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::string modelPath;
size_t modelSize = 0;

// Whole-file read into a buffer that the caller keeps between calls.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& buffer)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    size_t done = 0;
    while (done < buffer.size())
    {
        const ssize_t got = read(fd, buffer.data() + done, buffer.size() - done);
        if (got <= 0)
        {
            break;
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done == buffer.size();
}

void PlainRead(benchmark::State& state)
{
    std::vector<uint8_t> buffer(modelSize);
    for (auto _ : state)
    {
        if (!ReadWhole(modelPath, buffer))
        {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * modelSize));
}

// The same read into a new buffer each time, as a loader that keeps what it
// reads must: the buffer's pages are faulted in by the read.
void PlainReadNewBuffer(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[modelSize]);
        const int fd = open(modelPath.c_str(), O_RDONLY | O_CLOEXEC);
        size_t done = 0;
        while (fd >= 0 && done < modelSize)
        {
            const ssize_t got = read(fd, buffer.get() + done, modelSize - done);
            if (got <= 0)
            {
                break;
            }
            done += static_cast<size_t>(got);
        }
        if (fd >= 0)
        {
            close(fd);
        }
        if (done != modelSize)
        {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
        state.PauseTiming();
        buffer.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * modelSize));
}

void Parse(benchmark::State& state)
{
    std::vector<uint8_t> bytes(modelSize);
    if (!ReadWhole(modelPath, bytes))
    {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state)
    {
        std::unique_ptr<ModelData> model(new ModelData());
        if (ModelFile::Parse(bytes.data(), bytes.size(), modelPath, *model) != 0)
        {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(model->meshes.data());
        // Freeing the meshes is not part of reading them.
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * modelSize));
}

void Load(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<ModelData> model(new ModelData());
        if (ModelFile::Load(modelPath, *model) != 0)
        {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(model->meshes.data());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * modelSize));
}

BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainReadNewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Parse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string dirTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/model_bench.XXXXXX";
    if (!mkdtemp(&dirTemplate[0]))
    {
        std::perror("mkdtemp");
        return 1;
    }
    const char* mbText = std::getenv("VK_BENCH_MODEL_MB");
    const long mb = mbText ? std::strtol(mbText, nullptr, 10) : 100;
    modelPath = dirTemplate + "/large.model";
    modelSize = ModelFileWriter::WriteLargeFile(modelPath, static_cast<size_t>(mb > 0 ? mb : 100) << 20);
    int status = 1;
    if (modelSize == 0)
    {
        std::fprintf(stderr, "could not write %s\n", modelPath.c_str());
    }
    else
    {
        // Warm the page cache before the first measurement.
        std::vector<uint8_t> warm(modelSize);
        ReadWhole(modelPath, warm);
        std::printf("model file: %zu bytes (%zu MiB)\n", modelSize, modelSize >> 20);
        benchmark::RunSpecifiedBenchmarks();
        status = 0;
    }
    benchmark::Shutdown();
    std::remove(modelPath.c_str());
    rmdir(dirTemplate.c_str());
    return status;
}
