// Without a sound device the Audio object is made all the same: it says so,
// loads nothing, reports every play of a clip as missing and deletes cleanly.
#include "audio/AudioImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "WavBytes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
TEST(AudioNoDevice, ObjectIsMadeAndRefusesWork)
{
    // No backend of that name: OpenAL opens no device. Chosen before OpenAL's
    // first call in this process.
    setenv("ALSOFT_DRIVERS", "no-such-backend", 1);

    std::unique_ptr<Audio> audio;
    {
        CaptureOutput cap;
        audio.reset(CreateAudio());
        EXPECT_EQ(cap.Take(), "Error opening audio device!\n"
                              "Error creating audio context!\n"
                              "OpenAL error ( Invalid operation ) for AudioImpl constructor\n");
    }
    ASSERT_NE(audio, nullptr);

    TempDir dir;
    const std::string path = dir.File("tone.wav");
    dir.Write("tone.wav", MakeWav(WavFields(), ToneSamples16(800, 1, 8000, 440)));
    CaptureOutput cap;
    audio->Load("tone", path.c_str());
    audio->SetMasterGain(0.5f);
    audio->SetDopplerFactor(1.0f);
    audio->SetDopplerVelocity(1.0f);
    audio->Play("tone");
    audio.reset();
    EXPECT_EQ(cap.Take(), "OpenAL error loading " + path + "!\n"
                          "Audio::Play: Tried to play non-existing sound tone\n");
    EXPECT_EQ(GetAudioSource(path), 0u);
}
}
