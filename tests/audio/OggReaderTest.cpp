// The Ogg Vorbis decoder over bytes in memory: formats, the byte limit,
// chained streams and broken files, without a sound device.
#include "audio/OggReader.hpp"
#include "OggBytes.hpp"
#include "WavBytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
// Encodes a handful of short Ogg Vorbis streams once, then decodes them whole, cut, patched or
// joined, and checks the status, format and byte count that come back. The encoded strings are
// static and shared by the tests, which build their variants as copies and leave the originals
// alone. Calls go through the local Decode wrapper, and SampleAt turns the decoded bytes back into
// numbers for the tone comparison. A refused stream must leave the output empty, whatever the
// reason for refusing it.
std::string CraftedCommentCount()
{
    // Without VK_SOURCE_DIR the path is relative to the working directory, so the test must then
    // run from the source root.
    const char* root = std::getenv("VK_SOURCE_DIR");
    return ReadFileBytes(std::string(root ? root : ".") + "/tests/audio/data/comment_count_overflow.ogg");
}

OggReader::Status Decode(const std::string& bytes, OggSound& out, uint64_t maxBytes = OggReader::MaxDecodedBytes)
{
    return OggReader::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, maxBytes);
}

// The index counts single samples, not frames: in stereo, frame i has its left sample at 2 * i and
// its right one at 2 * i + 1. The low byte comes first, and the cast restores the sign, so bytes
// FF FE become 0xFEFF, which is -257.
int16_t SampleAt(const OggSound& sound, size_t index)
{
    return static_cast<int16_t>(sound.samples[2 * index] | (sound.samples[2 * index + 1] << 8));
}

class OggReaderTest : public ::testing::Test
{
protected:
    // Runs once for the suite, because each EncodeOgg call needs the external encoder. The strings
    // hold the finished streams, so the tests read memory and not the directory.
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        stereo = EncodeOgg(*dir, "stereo", ToneSamples16(44100, 2, 44100, 440), 2, 44100, 1);
        noise = EncodeOgg(*dir, "noise", NoiseSamples16(44100, 2), 2, 44100, 5);
        mono = EncodeOgg(*dir, "mono", ToneSamples16(8000, 1, 8000, 660), 1, 8000, 2);
        noiseAgain = EncodeOgg(*dir, "noise_again", NoiseSamples16(44100, 2, 7), 2, 44100, 6);
        three = EncodeOgg(*dir, "three", ToneSamples16(4000, 3, 8000, 440), 3, 8000, 4);
    }

    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so a missing encoder is
        // reported as such and not as a row of decode errors.
        ASSERT_FALSE(stereo.empty() || noise.empty() || mono.empty() || noiseAgain.empty() || three.empty())
            << "oggenc (vorbis-tools) could not encode the fixtures";
    }

    static TempDir* dir;
    static std::string stereo;     // one second, 44,100 Hz, one audio page
    static std::string noise;      // the same length over several audio pages
    static std::string noiseAgain; // the same format, another serial number
    static std::string mono;       // one second, 8,000 Hz
    static std::string three;      // half a second, three channels
};

TempDir* OggReaderTest::dir = nullptr;
std::string OggReaderTest::stereo;
std::string OggReaderTest::noise;
std::string OggReaderTest::mono;
std::string OggReaderTest::noiseAgain;
std::string OggReaderTest::three;

TEST_F(OggReaderTest, DecodesSignedLittleEndianFramesOfTheTone)
{
    OggSound sound;
    ASSERT_EQ(Decode(stereo, sound), OggReader::Ok);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.sampleRate, 44100);
    // 44,100 frames * 2 channels * 2 bytes. This is an ASSERT because the loop below indexes that
    // many samples.
    ASSERT_EQ(sound.samples.size(), 176400u);

    // Lossy, but the same 440 Hz sine on both channels: correlate the left
    // channel with the tone that was encoded.
    double dot = 0, decodedEnergy = 0, toneEnergy = 0, channelDifference = 0;
    for (size_t i = 0; i < 44100; ++i)
    {
        const double tone = 12000 * std::sin(2.0 * 3.14159265358979 * 440 * static_cast<double>(i) / 44100);
        const double left = SampleAt(sound, 2 * i);
        dot += left * tone;
        decodedEnergy += left * left;
        toneEnergy += tone * tone;
        channelDifference = std::max(channelDifference, std::fabs(left - SampleAt(sound, 2 * i + 1)));
    }
    // Normalised correlation ignores loudness, so the energy ratio on the next line checks the
    // gain separately. It tolerates a tiny shift: one sample at 440 Hz is about 3.6 degrees, which
    // still gives 0.998.
    EXPECT_GT(dot / std::sqrt(decodedEnergy * toneEnergy), 0.99);
    EXPECT_NEAR(std::sqrt(decodedEnergy / toneEnergy), 1.0, 0.05);
    // 600 is 5% of the encoded amplitude of 12000.
    EXPECT_LT(channelDifference, 600);
}

TEST_F(OggReaderTest, StatusAndDecodedSize)
{
    const size_t headers = HeaderBytes(noise);
    const struct
    {
        const char* name;
        std::string bytes;
        uint64_t maxBytes;
        OggReader::Status status;
        // A stream cut in its audio has no exact size to expect. Its range of 4 to 176396 means at
        // least one 4-byte stereo frame and at least one frame fewer than the full 176400 bytes.
        size_t minSize, maxSize; // decoded bytes, when Ok
    } cases[] = {
        { "AtTheLimit", stereo, 176400, OggReader::Ok, 176400, 176400 },
        // Refused from the claim of the last page, before decoding.
        { "ClaimOverTheLimit", stereo, 176399, OggReader::TooLong, 0, 0 },
        { "ClaimOfTenHours", WithLastGranule(noise, 10LL * 3600 * 44100), OggReader::MaxDecodedBytes,
          OggReader::TooLong, 0, 0 },
        // The claim is short of the audio: the decode itself stops at the limit.
        { "ClaimBelowTheAudio", WithLastGranule(noise, 1000), 100000, OggReader::TooLong, 0, 0 },
        { "Empty", std::string(), OggReader::MaxDecodedBytes, OggReader::NotVorbis, 0, 0 },
        { "WavFile", MakeWav(WavFields(), ToneSamples16(800, 1, 8000, 440)), OggReader::MaxDecodedBytes,
          OggReader::NotVorbis, 0, 0 },
        { "CraftedCommentCount", CraftedCommentCount(), OggReader::MaxDecodedBytes, OggReader::NotVorbis, 0, 0 },
        { "CutInTheHeaders", noise.substr(0, headers / 2), OggReader::MaxDecodedBytes, OggReader::NotVorbis, 0, 0 },
        { "HeadersOnly", noise.substr(0, headers), OggReader::MaxDecodedBytes, OggReader::NoAudio, 0, 0 },
        { "GarbageAudio", WithAudioPayload(noise, '\xFF'), OggReader::MaxDecodedBytes, OggReader::NoAudio, 0, 0 },
        { "CutInTheAudio", noise.substr(0, headers + (noise.size() - headers) / 2), OggReader::MaxDecodedBytes,
          OggReader::Ok, 4, 176396 },
        { "ThreeChannels", three, OggReader::MaxDecodedBytes, OggReader::UnknownFormat, 0, 0 },
        { "ChainOfOneFormat", noise + noiseAgain, OggReader::MaxDecodedBytes, OggReader::Ok, 352800, 352800 },
        { "ChainOfTwoFormats", noise + mono, OggReader::MaxDecodedBytes, OggReader::BadStream, 0, 0 },
        // The decoder must not leak what it made for the broken link.
        { "ChainWithBrokenSecondLink", noise + CraftedCommentCount(), OggReader::MaxDecodedBytes, OggReader::BadStream,
          0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OggSound sound;
        EXPECT_EQ(Decode(c.bytes, sound, c.maxBytes), c.status);
        // Holds even where decoding had already begun, as when the limit is hit midway or a later
        // link of a chain fails: no partial audio is handed out.
        if (c.status != OggReader::Ok)
        {
            EXPECT_EQ(sound.channels, 0);
            EXPECT_EQ(sound.sampleRate, 0);
            EXPECT_TRUE(sound.samples.empty());
            continue;
        }
        EXPECT_GE(sound.samples.size(), c.minSize);
        EXPECT_LE(sound.samples.size(), c.maxSize);
        // Only whole frames may come out, so a stereo size must divide by 4.
        EXPECT_EQ(sound.samples.size() % (2u * static_cast<size_t>(sound.channels)), 0u);
    }
}
}
