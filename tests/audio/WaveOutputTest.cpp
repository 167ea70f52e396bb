// A played clip reaches the output: openal-soft's wave-file backend records
// what it mixes, and the recording holds the tone instead of silence.
#include "audio/AudioImpl.hpp"
#include "support/CaptureStdout.hpp"
#include "WavBytes.hpp"

#include <al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
uint32_t U32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
    {
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    }
    return v;
}

// Largest absolute 16-bit sample of the recording's data chunk; -1 when the
// file is not a 16-bit WAV.
int PeakOfRecording(const std::string& wav)
{
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0)
    {
        return -1;
    }
    int bits = 0;
    for (size_t at = 12; at + 8 <= wav.size();)
    {
        const std::string tag = wav.substr(at, 4);
        const uint64_t size = U32(wav, at + 4);
        const size_t body = at + 8;
        if (tag == "fmt " && body + 16 <= wav.size())
        {
            bits = static_cast<uint8_t>(wav[body + 14]) | (static_cast<uint8_t>(wav[body + 15]) << 8);
        }
        if (tag == "data")
        {
            if (bits != 16)
            {
                return -1;
            }
            const size_t end = std::min<uint64_t>(wav.size(), body + size);
            int peak = 0;
            for (size_t i = body; i + 1 < end; i += 2)
            {
                const int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | (static_cast<uint8_t>(wav[i + 1]) << 8));
                peak = std::max(peak, std::abs(static_cast<int>(sample)));
            }
            return peak;
        }
        at = body + size + (size & 1);
    }
    return -1;
}

TEST(AudioWaveOutput, PlayedClipIsRecordedAsSound)
{
    TempDir dir;
    const std::string recording = dir.File("out.wav");
    dir.Write("alsoft.conf", "[general]\nsample-type = int16\nchannels = stereo\nfrequency = 22050\n"
                             "[wave]\nfile = " + recording + "\n");
    // Chosen before OpenAL's first call in this process.
    setenv("ALSOFT_CONF", dir.File("alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);

    Audio* audio = CreateAudio();
    ASSERT_NE(audio, nullptr);
    WavFields f;
    f.rate = 22050;
    dir.Write("tone.wav", MakeWav(f, ToneSamples16(22050 / 4, 1, 22050, 440, 20000)));
    {
        CaptureOutput cap;
        audio->Load("tone", dir.File("tone.wav").c_str());
        audio->Play("tone");
        EXPECT_EQ(cap.Take(), "");
    }
    // The backend mixes in real time; wait (bounded) for the quarter second to play out.
    const ALuint source = GetAudioSource(dir.File("tone.wav"));
    ASSERT_NE(source, 0u);
    ALint state = AL_PLAYING;
    for (int i = 0; i < 300 && state == AL_PLAYING; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alGetSourcei(source, AL_SOURCE_STATE, &state);
    }
    EXPECT_NE(state, AL_PLAYING);
    delete audio; // closing the device completes the recording

    std::ifstream in(recording, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string wav = ss.str();
    ASSERT_GT(wav.size(), 44u + 11025u) << "the wave backend recorded nothing";
    EXPECT_GT(PeakOfRecording(wav), 2000);
}
}
