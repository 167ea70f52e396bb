// Clips, playback and listener state under openal-soft's null backend.
#include "audio/AudioImpl.hpp"
#include "audio/WavReader.hpp"
#include "samples/SampleSound.hpp"
#include "scene/FileWatcher.hpp"
#include "support/CaptureStdout.hpp"
#include "OggBytes.hpp"
#include "WavBytes.hpp"

#include <al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace
{
// The format may hold one %s, which receives the path. Text past 1023 characters is cut before the
// newline is added, so a very long path would make the expected line differ from the real one.
std::string Line(const char* format, const std::string& path)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer), format, path.c_str());
    return std::string(buffer) + "\n";
}

// Counts entries instead of stopping at the first match, so a path registered twice shows up as 2
// and fails the checks for exactly 1.
int WatchCount(const std::string& path)
{
    int count = 0;
    for (const FileWatcherEntry& e : GetFileWatcher().GetAudioClips())
    {
        count += e.audioClip.path == path ? 1 : 0;
    }
    return count;
}

ALint BufferValue(ALuint buffer, ALenum what)
{
    // No caller expects -1, so a query that writes nothing fails the comparison instead of
    // matching by chance.
    ALint value = -1;
    alGetBufferi(buffer, what, &value);
    return value;
}

ALint SourceState(ALuint source)
{
    // 0 is none of OpenAL's source states, so an unanswered query cannot pass for AL_INITIAL or
    // AL_PLAYING.
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Waits (bounded) until the source has played at least `seconds`.
float WaitForOffset(ALuint source, float seconds)
{
    float offset = 0;
    // 400 sleeps of 5 ms give the source at least two seconds to advance. On running out, the last
    // offset is returned without a failure, so the caller must compare the result with what it
    // asked for.
    for (int i = 0; i < 400 && offset < seconds; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        alGetSourcef(source, AL_SEC_OFFSET, &offset);
    }
    return offset;
}

// Moves the file's modification time an hour back, so the watcher sees another time of day.
void AgeFile(const std::string& path)
{
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    // A full hour keeps the difference visible even when two writes of the file fall within the
    // same second.
    times[0].tv_sec -= 3600;
    // utimes takes the access time first and the modification time second; both get the same value
    // here.
    times[1] = times[0];
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Each test gets its own directory and its own Audio object. Clips, sources and buffers are looked
// up through free functions rather than through the object, so a test also relies on the previous
// object's destructor having emptied those records.
class AudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CaptureOutput cap;
        audio.reset(CreateAudio());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use audio
        // without a null check.
        ASSERT_NE(audio, nullptr);
        // Construction with a working device must print nothing. A message left here would
        // otherwise hide behind the later checks, which capture only their own calls.
        EXPECT_EQ(cap.Take(), "");
    }

    // The capture covers just this one call, so the returned text is what loading itself printed;
    // an empty string means that it made no complaint.
    std::string Load(const char* clip, const std::string& path)
    {
        CaptureOutput cap;
        audio->Load(clip, path.c_str());
        return cap.Take();
    }

    std::string Play(const char* clip)
    {
        CaptureOutput cap;
        audio->Play(clip);
        return cap.Take();
    }

    TempDir dir;
    // Declared after dir and therefore destroyed before it: the Audio object goes while the
    // directory object still exists.
    std::unique_ptr<Audio> audio;
};

// ---------------------------------------------------------------------------

struct WavCase
{
    const char* name;
    WavFields fields;
    std::string samples;
    uint64_t resizeTo; // 0 keeps the file as made
    const char* message; // expected output, "%s" for the path; empty for none
    // Whether a source and a buffer exist after loading. This is separate from message, because a
    // clip of unknown format is reported and still recorded.
    bool records;
    // Channels and bits as OpenAL reports them for the buffer, which need not match the file: the
    // three-channel case expects 1 and 8.
    ALint alChannels;
    ALint alBits;
    int seconds; // GetClipLength
};

// Lets a table row change single header fields in place. The parameter is a plain function
// pointer, so the lambdas passed in cannot capture anything.
WavFields With(void (*edit)(WavFields&))
{
    WavFields f;
    edit(f);
    return f;
}

// 8000 samples of two bytes make 16,000 bytes. Must stay above wavCases, whose rows copy it:
// objects in one file are initialized in the order of their definitions.
const std::string oneSecondMono16 = ToneSamples16(8000, 1, 8000, 440);

// Seconds are whole seconds of file size over bytes per second. Stereo8 has 32,044 / (8000 * 2 *
// 1), which gives 2; Bits24 has 24,044 / (8000 * 3), which gives 1. ZeroChannels has no bytes per
// second to divide by and must give 0. The 40 bytes of ShorterThanHeader are four fewer than the
// 44-byte header, and 0x90000000 is 2,415,919,104, above the largest signed 32-bit value.
const WavCase wavCases[] = {
    { "Mono16", WavFields(), oneSecondMono16, 0, "", true, 1, 16, 1 },
    { "Stereo8", With([](WavFields& f) { f.channels = 2; f.bits = 8; }), std::string(32000, '\x80'), 0, "", true, 2, 8, 2 },
    { "Rifx", With([](WavFields& f) { f.riff = "RIFX"; }), oneSecondMono16, 0,
      "AddSound: %s is not a valid .wav file!", false, 0, 0, 0 },
    { "BadWaveTag", With([](WavFields& f) { f.wave = "WAVF"; }), oneSecondMono16, 0, "%s is not a valid .wav file!",
      false, 0, 0, 0 },
    { "BadFmtTag", With([](WavFields& f) { f.fmt = "fmt_"; }), oneSecondMono16, 0, "%s is not a valid .wav file!",
      false, 0, 0, 0 },
    { "FormatChunk18", With([](WavFields& f) { f.fmtSize = 18; }), oneSecondMono16, 0,
      "%s does not contain PCM audio data!", false, 0, 0, 0 },
    { "FloatFormat", With([](WavFields& f) { f.format = 3; }), oneSecondMono16, 0,
      "%s does not contain uncompressed PCM audio data!", false, 0, 0, 0 },
    { "ListChunkBeforeData", With([](WavFields& f) { f.data = "LIST"; }), oneSecondMono16, 0,
      "%s does not contain data chunk!", false, 0, 0, 0 },
    { "ShorterThanHeader", WavFields(), "", 40, "%s is not a valid .wav file!", false, 0, 0, 0 },
    // Sparse: the size alone is refused before anything is read or allocated.
    { "LargerThan2GiB", WavFields(), "", 0x90000000ull, "%s is not a valid .wav file!", false, 0, 0, 0 },
    { "ThreeChannels", With([](WavFields& f) { f.channels = 3; }), ToneSamples16(8000, 3, 8000, 440), 0,
      "Audio: Unknown format in file %s", true, 1, 8, 1 },
    { "Bits24", With([](WavFields& f) { f.bits = 24; }), std::string(24000, '\0'), 0,
      "Audio: Unknown format in file %s", true, 1, 8, 1 },
    { "ZeroChannels", With([](WavFields& f) { f.channels = 0; }), std::string(100, '\0'), 0,
      "Audio: Unknown format in file %s", true, 1, 8, 0 },
    // OpenAL refuses a stereo 16-bit block that is not a whole number of frames.
    { "PartialFrame", With([](WavFields& f) { f.channels = 2; }), std::string(4001, '\0'), 0,
      "OpenAL error loading %s!", false, 0, 0, 0 },
};

// AudioTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class WavLoadTest : public AudioTest, public ::testing::WithParamInterface<WavCase>
{
};

TEST_P(WavLoadTest, MessageAndRecord)
{
    const WavCase& c = GetParam();
    const std::string path = dir.File(std::string(c.name) + ".wav");
    dir.Write(std::string(c.name) + ".wav", MakeWav(c.fields, c.samples));
    if (c.resizeTo)
    {
        // truncate works both ways: it cuts the 44-byte file down to 40 bytes, or extends it with
        // a hole that takes up no real disk space.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.resizeTo)), 0);
    }

    // An empty message means silence. It is handled apart because Line would turn it into a lone
    // newline.
    EXPECT_EQ(Load("clip", path), *c.message ? Line(c.message, path) : "");

    // Mapped and watched either way, so that a mended file loads on reload.
    ASSERT_NE(GetClipPath("clip"), nullptr);
    EXPECT_EQ(*GetClipPath("clip"), path);
    EXPECT_EQ(WatchCount(path), 1);
    EXPECT_EQ(GetAudioSource(path) != 0, c.records);
    EXPECT_EQ(GetAudioBuffer(path) != 0, c.records);
    // A refused clip keeps its name and path but has no source, so Play treats it like a clip that
    // was never loaded. The buffer checks below need a buffer and are skipped.
    if (!c.records)
    {
        EXPECT_EQ(Play("clip"), "Audio::Play: Tried to play non-existing sound clip\n");
        return;
    }
    const ALuint buffer = GetAudioBuffer(path);
    EXPECT_EQ(BufferValue(buffer, AL_CHANNELS), c.alChannels);
    EXPECT_EQ(BufferValue(buffer, AL_BITS), c.alBits);
    EXPECT_EQ(GetClipLength("clip"), c.seconds);
    // Clips of unknown format reach this line too: they have a source, so playing them is not
    // reported as missing.
    EXPECT_EQ(Play("clip"), "");
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, which
// limits what the name field of a row may hold.
INSTANTIATE_TEST_SUITE_P(Files, WavLoadTest, ::testing::ValuesIn(wavCases),
                         [](const ::testing::TestParamInfo<WavCase>& info) { return std::string(info.param.name); });

TEST_F(AudioTest, WavSamplesRunToTheEndWhateverTheDataSizeSays)
{
    WavFields f;
    f.channels = 2;
    f.rate = 44100;
    // A million bytes is a whole number of four-byte frames; OpenAL would refuse a partial one, as
    // the PartialFrame case shows.
    std::string bytes = MakeWav(f, std::string(1000000, '\x01'));
    bytes[40] = 4; // data size field: 4 bytes
    bytes[41] = bytes[42] = bytes[43] = 0;
    ASSERT_EQ(bytes.size(), 1000044u);
    dir.Write("big.wav", bytes);

    EXPECT_EQ(Load("big", dir.File("big.wav")), "");
    // All bytes after the 44-byte header reach OpenAL, not the four that the header announces.
    EXPECT_EQ(BufferValue(GetAudioBuffer(dir.File("big.wav")), AL_SIZE), 1000000);
    const SoundInfo* info = GetSoundInfo(dir.File("big.wav"));
    ASSERT_NE(info, nullptr);
    // For a WAV file the recorded size is that of the whole file, header included. For Ogg it is
    // the decoded samples alone.
    EXPECT_EQ(info->size, 1000044);
    EXPECT_EQ(info->frequency, 44100);
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(info->bits, 16);
    EXPECT_EQ(GetClipLength("big"), 5); // 1000044 / 176400 bytes per second
}

TEST_F(AudioTest, ExtensionDecidesTheReader)
{
    struct Case
    {
        const char* path;
        const char* message;
        bool mapped;
    };
    // Extensions pass in all lower or all upper case, but not mixed as in "Wav". The two shortest
    // paths have fewer than three letters to compare. An unknown extension leaves no trace, while
    // a known one on a missing file is still mapped and watched.
    const Case cases[] = {
        { "/missing/x.Wav", "Unknown audio file extension in file %s", false },
        { "/missing/x.ogg.bak", "Unknown audio file extension in file %s", false },
        { "ab", "Unknown audio file extension in file %s", false },
        { "", "Unknown audio file extension in file %s", false },
        // No dot is needed: the last three letters pick the reader.
        { "/missing/xwav", "AddSound: %s not found!", true },
        { "/missing/x.WAV", "AddSound: %s not found!", true },
        { "/missing/x.OGG", "AddSound: %s not found!", true },
        { "/missing/x.ogg", "AddSound: %s not found!", true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // A name of its own for each path, so that GetClipPath cannot find a mapping left by an
        // earlier case.
        const std::string clip = std::string("clip ") + c.path;
        EXPECT_EQ(Load(clip.c_str(), c.path), Line(c.message, c.path));
        EXPECT_EQ(GetClipPath(clip) != nullptr, c.mapped);
        EXPECT_EQ(WatchCount(c.path), c.mapped ? 1 : 0);
        EXPECT_EQ(GetAudioSource(c.path), 0u);
    }
}

TEST_F(AudioTest, TwoClipNamesShareOneFileAndAPlayingClipIsNotRestarted)
{
    const std::string path = dir.File("long.wav");
    // Three seconds of sound, so the source is still playing after the wait and the second Play.
    dir.Write("long.wav", MakeWav(WavFields(), ToneSamples16(3 * 8000, 1, 8000, 440)));
    EXPECT_EQ(Load("first", path), "");
    const ALuint source = GetAudioSource(path);
    // Rewriting the file in between shows that the second load does not read it.
    dir.Write("long.wav", "garbage");
    // Reading the file now would print a complaint, so the empty output shows that the sound
    // already loaded for this path was reused.
    EXPECT_EQ(Load("second", path), "");
    EXPECT_EQ(GetAudioSource(path), source);
    EXPECT_EQ(WatchCount(path), 1);

    EXPECT_EQ(Play("first"), "");
    const float before = WaitForOffset(source, 0.1f);
    ASSERT_GE(before, 0.1f) << "the null backend did not advance the source";
    EXPECT_EQ(Play("second"), "");
    float after = 0;
    alGetSourcef(source, AL_SEC_OFFSET, &after);
    // A restart would set the offset back to about zero, below the 0.1 seconds already reached.
    EXPECT_GE(after, before);
    EXPECT_EQ(SourceState(source), AL_PLAYING);
}

TEST_F(AudioTest, MuteSilencesLaterPlaysOnly)
{
    const std::string path = dir.File("tone.wav");
    dir.Write("tone.wav", MakeWav(WavFields(), oneSecondMono16));
    Load("tone", path);
    const ALuint source = GetAudioSource(path);

    EXPECT_FALSE(audio->IsMuted());
    audio->SetMuted(true);
    EXPECT_TRUE(audio->IsMuted());
    EXPECT_EQ(Play("tone"), "");
    // While muted, Play says nothing even about an unknown clip; the same call reports it once the
    // sound is back on.
    EXPECT_EQ(Play("never loaded"), "");
    // AL_INITIAL means never started. A source that was started and then stopped would be
    // AL_STOPPED.
    EXPECT_EQ(SourceState(source), AL_INITIAL);

    audio->SetMuted(false);
    EXPECT_EQ(Play("never loaded"), "Audio::Play: Tried to play non-existing sound never loaded\n");
    EXPECT_EQ(Play("tone"), "");
    EXPECT_EQ(SourceState(source), AL_PLAYING);
    audio->SetMuted(true);
    EXPECT_EQ(SourceState(source), AL_PLAYING); // already playing: goes on
}

TEST_F(AudioTest, ListenerSettingsReachOpenAL)
{
    // OpenAL's default for all three settings is 1, so a setter that did nothing would fail the
    // checks below.
    audio->SetMasterGain(0.25f);
    audio->SetDopplerFactor(2.0f);
    audio->SetDopplerVelocity(100.0f);
    float gain = 0;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.25f);
    EXPECT_FLOAT_EQ(alGetFloat(AL_DOPPLER_FACTOR), 2.0f);
    EXPECT_FLOAT_EQ(alGetFloat(AL_DOPPLER_VELOCITY), 100.0f);
}

TEST_F(AudioTest, CheckOpenALErrorNamesThePendingError)
{
    {
        CaptureOutput cap;
        CheckOpenALError("Play");
        EXPECT_EQ(cap.Take(), "");
    }
    struct Case
    {
        void (*provoke)();
        const char* line;
    };
    // The spaces inside the parentheses belong to the error text itself, which is why the "Invalid
    // name" line has none.
    const Case cases[] = {
        { [] { alDopplerFactor(-1.0f); }, "OpenAL error ( Invalid value ) for Play\n" },
        { [] { alListenerf(0x7777, 1.0f); }, "OpenAL error ( Invalid enum ) for Play\n" },
        { [] { alSourcePlay(0x7FFF0000u); }, "OpenAL error (Invalid name) for Play\n" },
    };
    for (const Case& c : cases)
    {
        c.provoke();
        CaptureOutput cap;
        // OpenAL keeps an error until it is read, and reading clears it. Each case therefore
        // starts without an error only because the previous check consumed its own.
        CheckOpenALError("Play");
        EXPECT_EQ(cap.Take(), c.line);
    }
    EXPECT_STREQ(OpenALErrorText(AL_OUT_OF_MEMORY), " Out of memory! ");
    EXPECT_STREQ(OpenALErrorText(AL_INVALID_OPERATION), " Invalid operation ");
    // 0x1234 is no OpenAL error code and reaches the fallback text.
    EXPECT_STREQ(OpenALErrorText(0x1234), " Don't know ");
}

TEST_F(AudioTest, ChangedFileReloadsThroughTheWatcher)
{
    const std::string path = dir.File("reload.wav");
    // Two seconds long, so that the old source is still playing when its state is checked after
    // the reload.
    dir.Write("reload.wav", MakeWav(WavFields(), ToneSamples16(2 * 8000, 1, 8000, 440)));
    // Aged before loading, so the rewrite below, stamped with the current time, counts as a
    // change.
    AgeFile(path);
    Load("clip", path);
    const ALuint oldSource = GetAudioSource(path);
    Play("clip");

    WavFields stereo;
    stereo.channels = 2;
    dir.Write("reload.wav", MakeWav(stereo, ToneSamples16(8000, 2, 8000, 660)));
    {
        CaptureOutput cap;
        // The reload happens inside Poll, so the new records can be checked as soon as it returns.
        GetFileWatcher().Poll();
        EXPECT_EQ(cap.Take(), "");
    }
    const SoundInfo* info = GetSoundInfo(path);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->channels, 2);
    const ALuint newSource = GetAudioSource(path);
    EXPECT_NE(newSource, oldSource);
    EXPECT_EQ(BufferValue(GetAudioBuffer(path), AL_CHANNELS), 2);
    // The sound already playing plays to its end; later plays use the new source.
    EXPECT_EQ(SourceState(oldSource), AL_PLAYING);
    EXPECT_EQ(Play("clip"), "");
    EXPECT_EQ(SourceState(newSource), AL_PLAYING);

    // A broken rewrite is reported and keeps the last good sound.
    dir.Write("reload.wav", "RIFX and nothing else, but long enough for the header....");
    // The previous rewrite was stamped moments ago. Without ageing, this one could carry the same
    // time and go unnoticed.
    AgeFile(path);
    {
        CaptureOutput cap;
        GetFileWatcher().Poll();
        EXPECT_EQ(cap.Take(), Line("AddSound: %s is not a valid .wav file!", path));
    }
    EXPECT_EQ(GetAudioSource(path), newSource);
}

// A rewrite whose data size field says something other than what the file
// holds: 0xFFFFFFFF (a streaming writer's "until the end") reloads as loading
// reads it; a size larger than the file holds is a file still being written.
struct DataSizeReloadCase
{
    const char* name;
    uint32_t dataSizeField;
    bool reloads;
};

class WavDataSizeReloadTest : public AudioTest, public ::testing::WithParamInterface<DataSizeReloadCase>
{
};

TEST_P(WavDataSizeReloadTest, ReloadTakesWhatLoadTakes)
{
    const DataSizeReloadCase& c = GetParam();
    const std::string path = dir.File("stream.wav");
    dir.Write("stream.wav", MakeWav(WavFields(), ToneSamples16(2 * 8000, 1, 8000, 440)));
    AgeFile(path);
    // The first sound lasts two seconds and the rewrite one, so sizes and lengths tell which of
    // them is in use.
    ASSERT_EQ(Load("clip", path), "");
    const ALuint oldSource = GetAudioSource(path);
    const ALuint oldBuffer = GetAudioBuffer(path);

    // One second of mono 16-bit samples: 16,044 bytes with the header.
    std::string rewritten = MakeWav(WavFields(), ToneSamples16(8000, 1, 8000, 660));
    ASSERT_EQ(rewritten.size(), 16044u);
    for (int i = 0; i < 4; ++i)
    {
        // The field is little-endian, lowest byte first: 16001 is 0x3E81 and is stored as 81 3E 00
        // 00.
        rewritten[40 + i] = static_cast<char>((c.dataSizeField >> (8 * i)) & 0xFF);
    }
    dir.Write("stream.wav", rewritten);
    {
        CaptureOutput cap;
        GetFileWatcher().Poll();
        EXPECT_EQ(cap.Take(), c.reloads ? "" : Line("%s is not a valid .wav file!", path));
    }
    if (c.reloads)
    {
        EXPECT_NE(GetAudioSource(path), oldSource);
        // All 16,000 bytes that the file holds, also when the field says 4.
        EXPECT_EQ(BufferValue(GetAudioBuffer(path), AL_SIZE), 16000);
        ASSERT_NE(GetSoundInfo(path), nullptr);
        EXPECT_EQ(GetSoundInfo(path)->size, 16044);
        EXPECT_EQ(GetClipLength("clip"), 1);
    }
    else
    {
        // A refused reload must leave source, buffer and length untouched: 2 * 8000 samples of two
        // bytes are the old 32,000 bytes.
        EXPECT_EQ(GetAudioSource(path), oldSource);
        EXPECT_EQ(GetAudioBuffer(path), oldBuffer);
        EXPECT_EQ(BufferValue(oldBuffer, AL_SIZE), 32000);
        EXPECT_EQ(GetClipLength("clip"), 2);
    }
}

// The file holds 16,000 sample bytes. A field up to that number is accepted, and 16,001 is
// refused. 0xFFFFFFFF alone is exempt from the limit; one less is taken as a real size and
// refused.
const DataSizeReloadCase dataSizeReloadCases[] = {
    { "UntilTheEnd", 0xFFFFFFFFu, true },
    { "Exact", 16000, true },
    { "SmallerThanHeld", 4, true },
    { "OneByteMoreThanHeld", 16001, false },
    { "LargestRealSize", 0xFFFFFFFEu, false },
};

INSTANTIATE_TEST_SUITE_P(Fields, WavDataSizeReloadTest, ::testing::ValuesIn(dataSizeReloadCases),
                         [](const ::testing::TestParamInfo<DataSizeReloadCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AudioTest, FileCreatedAfterLoadPlaysOnceTheWatcherFindsIt)
{
    const std::string path = dir.File("later.wav");
    // The failed load still ties the name to the path and watches it, so the poll below is enough
    // and no second Load is needed.
    EXPECT_EQ(Load("later", path), Line("AddSound: %s not found!", path));
    EXPECT_EQ(Play("later"), "Audio::Play: Tried to play non-existing sound later\n");
    dir.Write("later.wav", MakeWav(WavFields(), oneSecondMono16));
    AgeFile(path);
    GetFileWatcher().Poll();
    EXPECT_EQ(Play("later"), "");
    EXPECT_EQ(SourceState(GetAudioSource(path)), AL_PLAYING);
}

TEST_F(AudioTest, DestructorForgetsTheClips)
{
    const std::string a = dir.File("a.wav");
    dir.Write("a.wav", MakeWav(WavFields(), oneSecondMono16));
    Load("a", a);
    Play("a");
    audio.reset();
    // These lookups do not go through the object, so they can still be asked after it is gone and
    // must find nothing.
    EXPECT_EQ(GetClipPath("a"), nullptr);
    EXPECT_EQ(GetAudioSource(a), 0u);
    EXPECT_EQ(GetAudioBuffer(a), 0u);
    EXPECT_EQ(GetSoundInfo(a), nullptr);

    // A later Audio object must not reach the names that died with the first.
    audio.reset(CreateAudio());
    EXPECT_EQ(Play("a"), "Audio::Play: Tried to play non-existing sound a\n");
}

// ---------------------------------------------------------------------------
// Ogg Vorbis, from tones encoded for the test with Debian's oggenc.

class OggTest : public AudioTest
{
protected:
    static void SetUpTestSuite()
    {
        // The fixtures are encoded once and shared by the suite. Tests that write here must use
        // file names of their own; the reload test, which overwrites its clip, works in its own
        // directory instead.
        oggDir = new TempDir();
        stereo = EncodeOgg(*oggDir, "stereo", ToneSamples16(44100, 2, 44100, 440), 2, 44100);
        noise = EncodeOgg(*oggDir, "noise", NoiseSamples16(44100, 2), 2, 44100);
        mono = EncodeOgg(*oggDir, "mono", ToneSamples16(8000, 1, 8000, 660), 1, 8000);
        // An empty string stands for a failed encoding. three.ogg is made only for its file on
        // disk, and only if the other three succeeded.
        encoded = !stereo.empty() && !noise.empty() && !mono.empty() &&
                  !EncodeOgg(*oggDir, "three", ToneSamples16(4000, 3, 8000, 440), 3, 8000).empty();
    }

    static void TearDownTestSuite()
    {
        delete oggDir;
        oggDir = nullptr;
    }

    void SetUp() override
    {
        // Checked before each test, so a missing encoder shows up as this message and not as a
        // string of load failures.
        ASSERT_TRUE(encoded) << "oggenc (vorbis-tools) could not encode the fixture";
        // This override replaces the base version, and without the call audio would stay null.
        AudioTest::SetUp();
    }

    static TempDir* oggDir;
    static std::string stereo; // one second at 44,100 Hz
    static std::string noise;  // the same over several Ogg pages
    static std::string mono;   // one second at 8,000 Hz
    static bool encoded;
};

TempDir* OggTest::oggDir = nullptr;
std::string OggTest::stereo;
std::string OggTest::noise;
std::string OggTest::mono;
bool OggTest::encoded = false;

// A file found by fuzzing: an identification header, then a comment header
// whose comment count is far beyond the page.
std::string CraftedCommentCount()
{
    // Falls back to the current directory when the variable is not set, which works only if the
    // tests run from the top of the source tree.
    const char* root = std::getenv("VK_SOURCE_DIR");
    return ReadFileBytes(std::string(root ? root : ".") + "/tests/audio/data/comment_count_overflow.ogg");
}

TEST_F(OggTest, StereoClipRecordsDecodedSize)
{
    Vec3 listener;
    alGetListener3f(AL_POSITION, &listener.x, &listener.y, &listener.z);
    // Before any load the listener stands at z = 1. Loading the Ogg clip moves it to the origin,
    // which the second query below checks.
    EXPECT_EQ(listener.z, 1.0f);

    const std::string path = oggDir->File("stereo.ogg");
    EXPECT_EQ(Load("ogg", path), "");
    const SoundInfo* info = GetSoundInfo(path);
    ASSERT_NE(info, nullptr);
    // 44,100 frames of two channels and two bytes each: 176,400 bytes of decoded samples, with no
    // header counted.
    EXPECT_EQ(info->size, 176400);
    EXPECT_EQ(info->frequency, 44100);
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(info->bits, 16);
    EXPECT_EQ(BufferValue(GetAudioBuffer(path), AL_SIZE), 176400);
    EXPECT_EQ(GetClipLength("ogg"), 1);

    alGetListener3f(AL_POSITION, &listener.x, &listener.y, &listener.z);
    EXPECT_EQ(listener.x, 0.0f);
    EXPECT_EQ(listener.y, 0.0f);
    EXPECT_EQ(listener.z, 0.0f);
    EXPECT_EQ(Play("ogg"), "");
    EXPECT_EQ(SourceState(GetAudioSource(path)), AL_PLAYING);
}

TEST_F(OggTest, UnusableFilesRecordNothing)
{
    const std::string crafted = CraftedCommentCount();
    // Guards the fixture: without it, a file that could not be read might be refused for the wrong
    // reason and the test would still pass.
    ASSERT_EQ(crafted.size(), 161u);
    oggDir->Write("fake.ogg", MakeWav(WavFields(), oneSecondMono16));
    oggDir->Write("crafted.ogg", crafted);
    // A good stream followed by a bad one: the whole file is refused, not just its second part.
    oggDir->Write("crafted_second_link.ogg", noise + crafted);
    // The last page of the one-second file claims ten hours.
    oggDir->Write("ten_hours.ogg", WithLastGranule(noise, 10LL * 3600 * 44100));
    oggDir->Write("garbage_audio.ogg", WithAudioPayload(noise, '\xFF'));
    // Ends exactly where the headers do, so there is no audio to decode; the next file stops
    // halfway through them.
    oggDir->Write("headers_only.ogg", noise.substr(0, HeaderBytes(noise)));
    oggDir->Write("cut_in_headers.ogg", noise.substr(0, HeaderBytes(noise) / 2));
    ASSERT_EQ(mkdir(oggDir->File("folder.ogg").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(oggDir->File("pipe.ogg").c_str(), 0600), 0); // no writer: opening it must not wait
    const struct
    {
        const char* file;
        const char* message;
    } cases[] = {
        { "fake.ogg", "AddSound: Could not open %s" },
        { "crafted.ogg", "AddSound: Could not open %s" },
        { "crafted_second_link.ogg", "AddSound: Could not open %s" },
        { "ten_hours.ogg", "AddSound: Could not open %s" },
        { "garbage_audio.ogg", "AddSound: Could not open %s" },
        { "headers_only.ogg", "AddSound: Could not open %s" },
        { "cut_in_headers.ogg", "AddSound: Could not open %s" },
        { "folder.ogg", "AddSound: Could not open %s" },
        { "pipe.ogg", "AddSound: Could not open %s" },
        { "three.ogg", "Audio: Unknown format in file %s" },
    };
    for (const auto& c : cases)
    {
        const std::string path = oggDir->File(c.file);
        SCOPED_TRACE(path);
        EXPECT_EQ(Load(c.file, path), Line(c.message, path));
        // Unlike a WAV file of unknown format, the three-channel Ogg file leaves no source or
        // buffer either.
        EXPECT_EQ(GetAudioSource(path), 0u);
        EXPECT_EQ(GetAudioBuffer(path), 0u);
        EXPECT_EQ(GetSoundInfo(path), nullptr);
        EXPECT_EQ(WatchCount(path), 1);
    }
}

TEST_F(OggTest, TruncatedFileKeepsTheAudioBeforeTheCut)
{
    const size_t headers = HeaderBytes(noise);
    const std::string path = oggDir->File("truncated.ogg");
    // Keeps all headers and half of what follows, so the cut falls within the audio.
    oggDir->Write("truncated.ogg", noise.substr(0, headers + (noise.size() - headers) / 2));

    EXPECT_EQ(Load("cut", path), "");
    const SoundInfo* info = GetSoundInfo(path);
    ASSERT_NE(info, nullptr);
    EXPECT_GT(info->size, 0);
    EXPECT_LT(info->size, 176400);
    EXPECT_EQ(info->size % 4, 0); // whole stereo frames
    EXPECT_EQ(info->frequency, 44100);
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(BufferValue(GetAudioBuffer(path), AL_SIZE), info->size);
    // Less than 176,400 bytes is under one second, and whole seconds round that down to 0.
    EXPECT_EQ(GetClipLength("cut"), 0);
}

TEST_F(OggTest, ReloadReadsTheNewFileAndKeepsTheLastGoodSound)
{
    const std::string path = dir.File("clip.ogg");
    dir.Write("clip.ogg", stereo);
    AgeFile(path);
    EXPECT_EQ(Load("clip", path), "");
    const ALuint oldSource = GetAudioSource(path);

    dir.Write("clip.ogg", mono);
    {
        CaptureOutput cap;
        GetFileWatcher().Poll();
        EXPECT_EQ(cap.Take(), "");
    }
    const SoundInfo* info = GetSoundInfo(path);
    ASSERT_NE(info, nullptr);
    // 8000 mono frames of two bytes. Size, rate and channel count all differ from the first clip,
    // so a stale field would show.
    EXPECT_EQ(info->size, 16000);
    EXPECT_EQ(info->frequency, 8000);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(BufferValue(GetAudioBuffer(path), AL_CHANNELS), 1);
    const ALuint newSource = GetAudioSource(path);
    EXPECT_NE(newSource, oldSource);

    dir.Write("clip.ogg", CraftedCommentCount());
    // Moves the time away from the one seen at the last poll, which may be the same second.
    AgeFile(path);
    {
        CaptureOutput cap;
        GetFileWatcher().Poll();
        EXPECT_EQ(cap.Take(), Line("AddSound: Could not open %s", path));
    }
    EXPECT_EQ(GetAudioSource(path), newSource);
    // The failed reload must not have altered the description of the mono clip either.
    EXPECT_EQ(GetSoundInfo(path)->channels, 1);
}

// ---------------------------------------------------------------------------

TEST_F(AudioTest, SampleWritesLoadsAndPlaysItsTone)
{
    std::string out;
    {
        CaptureOutput cap;
        EXPECT_TRUE(PlayGeneratedClip(audio.get(), dir.Path()));
        out = cap.Take();
    }
    const std::string path = dir.File("sample_tone.wav");
    EXPECT_NE(out.find("SampleSound: wrote " + path), std::string::npos) << out;
    EXPECT_NE(out.find("playing clip sample_tone"), std::string::npos) << out;
    EXPECT_EQ(out.find("not"), std::string::npos) << out; // no reader complaint

    const std::string bytes = ReadFileBytes(path);
    WavHeader header;
    // The whole file is in memory, so the number of bytes available and the file size are the
    // same.
    ASSERT_EQ(WavReader::ReadHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bytes.size(), header),
              WavReader::Ok);
    EXPECT_EQ(header.channels, 1);
    EXPECT_EQ(header.bitsPerSample, 16);
    EXPECT_EQ(SourceState(GetAudioSource(path)), AL_PLAYING);

    // Without an Audio object the sample reports failure through its return value and must not
    // crash.
    EXPECT_FALSE(PlayGeneratedClip(nullptr, dir.Path()));
}
}
