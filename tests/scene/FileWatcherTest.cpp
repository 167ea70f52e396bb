// File watcher over real files whose modification times the tests set with
// utimensat; the process runs with TZ=UTC, so times of day are predictable and
// no test sleeps.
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

void SetModified(const std::string& path, time_t seconds)
{
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// One reload as the hook saw it: the kind, the path (the vertex path of a
// shader), and the stored time of day of that path at the moment of the call.
struct Reload
{
    int type;
    std::string path;
    std::string defines;
    int hour, minute, second;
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
            reloads.push_back({ entry.type, file.path, entry.shaderDefines, file.hour, file.minute, file.second });
        });
    }

    // Makes the file (if needed) with the given modification time.
    std::string Make(const std::string& name, time_t modified)
    {
        dir.Write(name, name);
        const std::string path = dir.File(name);
        SetModified(path, modified);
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

TEST_F(FileWatcherFiles, RegistrationStoresTheLocalTimeOfDay)
{
    const std::string texture = Make("t.png", dayOne + 3723);  // 23:15:23
    const std::string vertex = Make("a.vsh", dayOne);
    watcher.WatchTexture(texture.c_str());
    watcher.WatchShader(vertex.c_str(), dir.File("missing.fsh").c_str(), "", "SKIN");
    watcher.WatchModel(dir.File("missing.model").c_str());

    ASSERT_EQ(watcher.GetTextures().size(), 1u);
    const FileWatcherEntry& t = watcher.GetTextures()[0];
    EXPECT_EQ(t.type, FileWatcherEntry::Texture);
    EXPECT_EQ(t.texture.path, texture);
    EXPECT_EQ(t.texture.hour, 23);
    EXPECT_EQ(t.texture.minute, 15);
    EXPECT_EQ(t.texture.second, 23);
    EXPECT_EQ(t.model.path, "");
    EXPECT_EQ(t.audioClip.path, "");

    ASSERT_EQ(watcher.GetShaders().size(), 1u);
    const FileWatcherEntry& s = watcher.GetShaders()[0];
    EXPECT_EQ(s.type, FileWatcherEntry::Shader);
    EXPECT_EQ(s.shaderDefines, "SKIN");
    EXPECT_EQ(s.vertexShader.hour, 22);
    EXPECT_EQ(s.vertexShader.minute, 13);
    EXPECT_EQ(s.vertexShader.second, 20);
    // Files that cannot be queried keep midnight.
    for (const WatchedFile* file : { &s.fragmentShader, &s.geometryShader, &watcher.GetModels()[0].model })
    {
        EXPECT_EQ(file->hour + file->minute + file->second, 0) << file->path;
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
        int second;  // stored at the time of the call
    } expected[] = {
        { FileWatcherEntry::AudioClip, sound, 20 },
        { FileWatcherEntry::Texture, textureA, 20 },
        { FileWatcherEntry::Texture, textureB, 20 },
        { FileWatcherEntry::Model, model, 20 },
        // A shader's new times are stored before its reload.
        { FileWatcherEntry::Shader, vertex, 21 },
    };
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(seen[i].type, expected[i].type) << i;
        EXPECT_EQ(seen[i].path, expected[i].path) << i;
        EXPECT_EQ(seen[i].second, expected[i].second) << i;
    }
    // Everything now holds the new time: nothing reloads again.
    EXPECT_TRUE(Poll().empty());
    EXPECT_EQ(watcher.GetModels()[0].model.second, 21);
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
    EXPECT_EQ(watcher.GetShaders()[0].fragmentShader.second, 28);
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
    EXPECT_EQ(watcher.GetTextures()[0].texture.second, 50);

    // Back with the time it had: nothing changed. With another time: reload.
    Make("late.png", dayOne + 30);
    EXPECT_TRUE(Poll().empty());
    SetModified(path, dayOne + 31);
    EXPECT_EQ(Poll().size(), 1u);
}

TEST_F(FileWatcherFiles, OnlyTheTimeOfDayCounts)
{
    const std::string path = Make("day.wav", dayOne);
    watcher.WatchAudio(path.c_str());
    // The same time of day on another date is not a change.
    SetModified(path, dayTwo);
    EXPECT_TRUE(Poll().empty());
    // An older copy put in place is.
    SetModified(path, dayOne - 1);
    const std::vector<Reload> seen = Poll();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(watcher.GetAudioClips()[0].audioClip.hour, 22);
    EXPECT_EQ(watcher.GetAudioClips()[0].audioClip.minute, 13);
    EXPECT_EQ(watcher.GetAudioClips()[0].audioClip.second, 19);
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
