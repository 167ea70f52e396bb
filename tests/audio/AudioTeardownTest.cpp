// Deleting the Audio object leaves no OpenAL source or buffer behind and
// closes the context and the device. openal-soft names leftovers in its
// warning log: "Deleted N Source(s)" and "Deleted N Buffer(s)" when a context
// or device goes, "Releasing context" for a device closed under a live
// context, and "device not closed" at process exit. Its log is
// buffered until the process exits, so the work runs in a child process that
// starts OpenAL with the log turned on, and the parent reads the log after.
#include "audio/AudioImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "WavBytes.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs in the child; the exit code says which step went wrong.
int LoadPlayReloadAndDelete(const TempDir& dir)
{
    Audio* audio = CreateAudio();
    if (!audio)
    {
        return 10;
    }
    const std::string a = dir.File("a.wav");
    const std::string b = dir.File("b.ogg");
    dir.Write("a.wav", MakeWav(WavFields(), ToneSamples16(2 * 8000, 1, 8000, 440)));
    dir.Write("b.wav", MakeWav(WavFields(), ToneSamples16(8000, 1, 8000, 660)));
    const std::string encode = "oggenc -Q -o '" + b + "' '" + dir.File("b.wav") + "'";
    if (std::system(encode.c_str()) != 0)
    {
        return 11;
    }
    WavFields stereo;
    stereo.channels = 2;
    dir.Write("partial.wav", MakeWav(stereo, std::string(4001, '\0'))); // refused by OpenAL
    audio->Load("partial", dir.File("partial.wav").c_str());
    audio->Load("a", a.c_str());
    audio->Load("b", b.c_str());
    audio->Play("a");
    ReloadAudioClip(a.c_str()); // the playing source is replaced, not stopped
    ReloadAudioClip(b.c_str());
    audio->Play("a");
    audio->Play("b");
    if (GetAudioSource(a) == 0 || GetAudioSource(b) == 0)
    {
        return 12;
    }
    delete audio;
    return 0;
}

TEST(AudioTeardown, NoSourceOrBufferOutlivesTheAudioObject)
{
    TempDir dir;
    const std::string log = dir.File("openal.log");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        alarm(30); // never hang the suite
        setenv("ALSOFT_LOGLEVEL", "2", 1);
        setenv("ALSOFT_LOGFILE", log.c_str(), 1);
        std::exit(LoadPlayReloadAndDelete(dir)); // exit flushes OpenAL's log
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const std::string text = ReadAll(log);
    ASSERT_NE(text.find("alc_initconfig"), std::string::npos) << "OpenAL wrote no log; leftovers would go unseen";
    for (const char* leftover : { "Deleted", "Releasing context", "not closed" })
    {
        EXPECT_EQ(text.find(leftover), std::string::npos) << leftover << " in\n" << text;
    }
}
}
