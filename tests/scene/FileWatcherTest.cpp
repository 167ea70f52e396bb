// File watcher over real files whose modification times the tests set with
// utimensat (to the nanosecond), so no test sleeps. The process runs with
// TZ=UTC: the watcher must not depend on the local time zone.
#include "scene/FileWatcher.hpp"
#include "support/CaptureStdout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// 2023-11-14 22:13:20 UTC and the same time of day one day later.
const time_t dayOne = 1700000000;
const time_t dayTwo = dayOne + 24 * 60 * 60;

void SetModified(const std::string& path, time_t seconds, long nanoseconds = 0)
{
    const struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// One reload as the hook saw it: the kind, the path (the vertex path of a
// shader), and the stored modification time of that path at the moment of
// the call.
struct Reload
{
    int type;
    std::string path;
    std::string defines;
    long long seconds;
    long nanoseconds;
};

const WatchedFile& Slot(const FileWatcherEntry& entry)
{
    switch (entry.type)
    {
    case FileWatcherEntry::Model:
        return entry.model;
    case FileWatcherEntry::Texture:
        return entry.texture;
    case FileWatcherEntry::Shader:
        return entry.vertexShader;
    default:
        return entry.audioClip;
    }
}

class FileWatcherFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        watcher.SetReloadHook([this](const FileWatcherEntry& entry) {
            const WatchedFile& file = Slot(entry);
            reloads.push_back({ entry.type, file.path, entry.shaderDefines, file.modifiedSeconds,
                                file.modifiedNanoseconds });
        });
    }

    // Makes the file (if needed) with the given modification time.
    std::string Make(const std::string& name, time_t modified, long nanoseconds = 0)
    {
        dir.Write(name, name);
        const std::string path = dir.File(name);
        SetModified(path, modified, nanoseconds);
        return path;
    }

    std::vector<Reload> Poll()
    {
        reloads.clear();
        watcher.Poll();
        return reloads;
    }

    TempDir dir;
    FileWatcher watcher;
    std::vector<Reload> reloads;
};
}

TEST_F(FileWatcherFiles, RegistrationStoresTheModificationTime)
{
    const std::string texture = Make("t.png", dayOne + 3723, 250);
    const std::string vertex = Make("a.vsh", dayOne);
    watcher.WatchTexture(texture.c_str());
    watcher.WatchShader(vertex.c_str(), dir.File("missing.fsh").c_str(), "", "SKIN");
    watcher.WatchModel(dir.File("missing.model").c_str());

    ASSERT_EQ(watcher.GetTextures().size(), 1u);
    const FileWatcherEntry& t = watcher.GetTextures()[0];
    EXPECT_EQ(t.type, FileWatcherEntry::Texture);
    EXPECT_EQ(t.texture.path, texture);
    EXPECT_EQ(t.texture.modifiedSeconds, dayOne + 3723);
    EXPECT_EQ(t.texture.modifiedNanoseconds, 250);
    EXPECT_EQ(t.model.path, "");
    EXPECT_EQ(t.audioClip.path, "");

    ASSERT_EQ(watcher.GetShaders().size(), 1u);
    const FileWatcherEntry& s = watcher.GetShaders()[0];
    EXPECT_EQ(s.type, FileWatcherEntry::Shader);
    EXPECT_EQ(s.shaderDefines, "SKIN");
    EXPECT_EQ(s.vertexShader.modifiedSeconds, dayOne);
    EXPECT_EQ(s.vertexShader.modifiedNanoseconds, 0);
    // Files that cannot be queried keep the time 0.
    for (const WatchedFile* file : { &s.fragmentShader, &s.geometryShader, &watcher.GetModels()[0].model })
    {
        EXPECT_EQ(file->modifiedSeconds, 0) << file->path;
        EXPECT_EQ(file->modifiedNanoseconds, 0) << file->path;
    }
}

TEST_F(FileWatcherFiles, PollVisitsSoundsThenTexturesThenModelsThenShaders)
{
    const std::string model = Make("m.model", dayOne);
    const std::string textureA = Make("a.png", dayOne);
    const std::string textureB = Make("b.png", dayOne);
    const std::string vertex = Make("s.vsh", dayOne);
    const std::string fragment = Make("s.fsh", dayOne);
    const std::string sound = Make("c.wav", dayOne);
    watcher.WatchModel(model.c_str());
    watcher.WatchShader(vertex.c_str(), fragment.c_str(), nullptr, "");
    watcher.WatchTexture(textureA.c_str());
    watcher.WatchTexture(textureB.c_str());
    watcher.WatchAudio(sound.c_str());
    EXPECT_TRUE(Poll().empty());

    for (const std::string& path : { model, textureA, textureB, vertex, fragment, sound })
    {
        SetModified(path, dayOne + 1);
    }
    const std::vector<Reload> seen = Poll();
    const struct
    {
        int type;
        std::string path;
        time_t seconds;  // stored at the time of the call
    } expected[] = {
        { FileWatcherEntry::AudioClip, sound, dayOne },
        { FileWatcherEntry::Texture, textureA, dayOne },
        { FileWatcherEntry::Texture, textureB, dayOne },
        { FileWatcherEntry::Model, model, dayOne },
        // A shader's new times are stored before its reload.
        { FileWatcherEntry::Shader, vertex, dayOne + 1 },
    };
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(seen[i].type, expected[i].type) << i;
        EXPECT_EQ(seen[i].path, expected[i].path) << i;
        EXPECT_EQ(seen[i].seconds, expected[i].seconds) << i;
    }
    // Everything now holds the new time: nothing reloads again.
    EXPECT_TRUE(Poll().empty());
    EXPECT_EQ(watcher.GetModels()[0].model.modifiedSeconds, dayOne + 1);
}

TEST_F(FileWatcherFiles, DuplicateRegistrationsAreExactStrings)
{
    const std::string texture = Make("t.png", dayOne);
    const std::string sameFile = dir.Path() + "//t.png";
    watcher.WatchTexture(texture.c_str());
    watcher.WatchTexture(texture.c_str());
    watcher.WatchTexture(sameFile.c_str());
    watcher.WatchAudio(texture.c_str());
    watcher.WatchAudio(texture.c_str());
    ASSERT_EQ(watcher.GetTextures().size(), 2u);
    EXPECT_EQ(watcher.GetAudioClips().size(), 1u);

    SetModified(texture, dayOne + 60);
    const std::vector<Reload> seen = Poll();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, FileWatcherEntry::AudioClip);
    EXPECT_EQ(seen[1].path, texture);
    EXPECT_EQ(seen[2].path, sameFile);
}

TEST_F(FileWatcherFiles, ShaderProgramsAreKeyedByAllPathsAndDefines)
{
    const std::string vertex = Make("d.vsh", dayOne);
    const std::string fragment = Make("d.fsh", dayOne);
    const std::string moments = Make("m.fsh", dayOne);
    watcher.WatchShader(vertex.c_str(), fragment.c_str(), "", "DEPTH");
    watcher.WatchShader(vertex.c_str(), fragment.c_str(), "", "DEPTH");
    watcher.WatchShader(vertex.c_str(), fragment.c_str(), "", "DEPTH SKIN");
    watcher.WatchShader(vertex.c_str(), moments.c_str(), "", "DEPTH");
    ASSERT_EQ(watcher.GetShaders().size(), 3u);

    // The shared vertex file reloads every program that uses it.
    SetModified(vertex, dayOne + 5);
    std::vector<Reload> seen = Poll();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].defines, "DEPTH");
    EXPECT_EQ(seen[1].defines, "DEPTH SKIN");
    EXPECT_EQ(seen[2].defines, "DEPTH");

    // Both files of a program changed: still one reload of it.
    SetModified(vertex, dayOne + 8);
    SetModified(fragment, dayOne + 8);
    seen = Poll();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(watcher.GetShaders()[0].fragmentShader.modifiedSeconds, dayOne + 8);
}

TEST_F(FileWatcherFiles, MissingFilesAreSkippedUntilTheyExist)
{
    const std::string path = dir.File("late.png");
    watcher.WatchTexture(path.c_str());
    EXPECT_TRUE(Poll().empty());

    // Created later: the first poll that finds it reloads it once.
    Make("late.png", dayOne + 30);
    EXPECT_EQ(Poll().size(), 1u);
    EXPECT_TRUE(Poll().empty());

    // Deleted: skipped silently, keeping its time.
    ASSERT_EQ(unlink(path.c_str()), 0);
    CaptureOutput capture;
    EXPECT_TRUE(Poll().empty());
    EXPECT_EQ(capture.Take(), "");
    EXPECT_EQ(watcher.GetTextures()[0].texture.modifiedSeconds, dayOne + 30);

    // Back with the time it had: nothing changed. With another time: reload.
    Make("late.png", dayOne + 30);
    EXPECT_TRUE(Poll().empty());
    SetModified(path, dayOne + 31);
    EXPECT_EQ(Poll().size(), 1u);
}

// The whole modification time counts, to the nanosecond: two saves within one
// second, the same time of day on another date, an older copy put in place.
TEST_F(FileWatcherFiles, EveryChangeOfTheModificationTimeReloads)
{
    const std::string path = Make("day.wav", dayOne);
    watcher.WatchAudio(path.c_str());
    const struct
    {
        time_t seconds;
        long nanoseconds;
        bool reloads;
    } steps[] = {
        { dayOne, 0, false },
        { dayOne, 100000000, true },
        { dayOne, 900000000, true },
        { dayOne, 900000000, false },
        { dayTwo, 900000000, true },
        { dayOne - 1, 5, true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(std::to_string(step.seconds) + "." + std::to_string(step.nanoseconds));
        SetModified(path, step.seconds, step.nanoseconds);
        EXPECT_EQ(Poll().size(), step.reloads ? 1u : 0u);
        const WatchedFile& stored = watcher.GetAudioClips()[0].audioClip;
        EXPECT_EQ(stored.modifiedSeconds, step.seconds);
        EXPECT_EQ(stored.modifiedNanoseconds, step.nanoseconds);
    }
}

TEST(FileWatcherEntryTest, SinglePathConstructorRefusesTheShaderType)
{
    CaptureOutput capture;
    const FileWatcherEntry entry(FileWatcherEntry::Shader, "x.vsh");
    EXPECT_EQ(capture.Take(), "Assertion failed: Type must be Model, AudioClip or Texture when calling this "
                              "constructor.\n");
    for (const WatchedFile* file : { &entry.model, &entry.texture, &entry.vertexShader, &entry.fragmentShader,
                                     &entry.geometryShader, &entry.audioClip })
    {
        EXPECT_EQ(file->path, "");
    }
}

TEST(FileWatcherProcess, OneWatcherPerProcess)
{
    EXPECT_EQ(&GetFileWatcher(), &GetFileWatcher());
}
