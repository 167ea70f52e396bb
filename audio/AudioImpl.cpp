#include "audio/AudioImpl.hpp"

#include "audio/OggReader.hpp"
#include "audio/WavReader.hpp"
#include "core/Log.hpp"
#include "core/ReadFileBytes.hpp"
#include "scene/FileWatcher.hpp"

#include <al.h>
#include <alc.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// Record fills sources, buffers and infos together, so a path found in one is in all three. A name
// in clips may point to a path that has none of them, when its file failed to load.
struct AudioGlobals
{
    std::map<std::string, std::string> clips;  // clip name -> path
    std::map<std::string, ALuint> sources;     // path -> source
    std::map<std::string, ALuint> buffers;     // path -> buffer
    std::map<std::string, SoundInfo> infos;    // path -> what was loaded
    // Source and buffer pairs replaced by a reload. They may still be playing,
    // so they are deleted once stopped, or by the destructor.
    std::vector<std::pair<ALuint, ALuint> > retired;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool muted = false;
};

AudioGlobals& Globals()
{
    static AudioGlobals globals;
    return globals;
}

// The source goes first: OpenAL refuses to delete a buffer that is still attached to a source.
void DeleteSourceAndBuffer(ALuint source, ALuint buffer)
{
    alSourceStopv(1, &source);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
}

// Frees replaced pairs whose sound has played out.
void SweepRetired()
{
    AudioGlobals& g = Globals();
    // The index moves on only past a pair that is kept. Erasing shifts the next pair into the same
    // slot, so a step there would skip it.
    for (size_t i = 0; i < g.retired.size();)
    {
        // If the query writes nothing, the pair counts as stopped and is freed.
        ALint state = AL_STOPPED;
        alGetSourcei(g.retired[i].first, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING || state == AL_PAUSED)
        {
            ++i;
            continue;
        }
        DeleteSourceAndBuffer(g.retired[i].first, g.retired[i].second);
        g.retired.erase(g.retired.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Takes over a pair that uploaded without error. The old pair must be retired before the maps are
// overwritten, since they hold the only record of its names.
void Record(const std::string& path, ALuint source, ALuint buffer, const SoundInfo& info)
{
    AudioGlobals& g = Globals();
    auto oldSource = g.sources.find(path);
    if (oldSource != g.sources.end())
    {
        g.retired.emplace_back(oldSource->second, g.buffers[path]);
    }
    g.sources[path] = source;
    g.buffers[path] = buffer;
    g.infos[path] = info;
    // Sweeping here means a replaced pair that is silent is freed at once, while one that is
    // playing or paused waits for a later Record or the destructor.
    SweepRetired();
}

void LogWavStatus(WavReader::Status status, const char* path)
{
    switch (status)
    {
    case WavReader::NotRiff:
        Print("AddSound: %s is not a valid .wav file!", path);
        break;
    case WavReader::NotPcm:
        Print("%s does not contain PCM audio data!", path);
        break;
    case WavReader::NotUncompressedPcm:
        Print("%s does not contain uncompressed PCM audio data!", path);
        break;
    case WavReader::NoDataChunk:
        Print("%s does not contain data chunk!", path);
        break;
    case WavReader::NotValid:
    case WavReader::Ok:
    default:
        Print("%s is not a valid .wav file!", path);
        break;
    }
}

enum class ReadResult
{
    Ok,
    NotFound,  // cannot be opened
    Unreadable // not a regular file, larger than the limit or a failed read
};

// Reads a whole regular file of at most `maxSize` bytes through the library's
// file reader.
ReadResult ReadRegularFile(const char* path, uint64_t maxSize, std::vector<uint8_t>& bytes)
{
    switch (::ReadRegularFile(path, bytes, maxSize))
    {
    case FileReadStatus::Ok:
        return ReadResult::Ok;
    case FileReadStatus::NotOpened:
        return ReadResult::NotFound;
    default:
        return ReadResult::Unreadable;
    }
}

enum class SoundFormat
{
    None,
    Wav,
    Ogg
};

// The format that the last three characters pick, case-sensitively (no dot
// is required).
SoundFormat FormatOf(const std::string& path)
{
    // The length test comes first because size() - 3 would wrap for a shorter path and make substr
    // throw. For "a.wav" the tail starts at 2 and gives "wav"; "a.Wav" matches neither spelling
    // and gives None.
    const std::string ext = path.size() < 3 ? std::string() : path.substr(path.size() - 3);
    if (ext == "wav" || ext == "WAV")
    {
        return SoundFormat::Wav;
    }
    if (ext == "ogg" || ext == "OGG")
    {
        return SoundFormat::Ogg;
    }
    return SoundFormat::None;
}

// Runs the reader of the path's format. False when it names neither format.
bool ReadSoundFile(const std::string& path)
{
    switch (FormatOf(path))
    {
    case SoundFormat::Wav:
        LoadWav(path);
        return true;
    case SoundFormat::Ogg:
        LoadOgg(path);
        return true;
    case SoundFormat::None:
        break;
    }
    return false;
}

uint32_t LittleEndian32(const uint8_t* p)
{
    // Each byte is widened before its shift, as a top byte of 0x80 or more would overflow a signed
    // int. The bytes 24 08 00 00 (hex) give 0x0824, or 2084.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// True when a WAV file holds fewer sample bytes than its data chunk's size
// says. A size of 0xFFFFFFFF is what streaming writers leave when they cannot
// know the length: the samples run to the end of the file, as the reader
// takes them. Headers the reader refuses anyway are left to it.
bool WavCutShort(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < WavReader::HeaderSize || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 36, "data", 4) != 0)
    {
        return false;
    }
    const uint32_t dataSize = LittleEndian32(bytes.data() + 40);
    if (dataSize == 0xFFFFFFFFu)
    {
        return false;
    }
    return dataSize > bytes.size() - WavReader::HeaderSize;
}

// True when the pages of an Ogg file stop inside a page, or the last whole
// page does not end the stream. Bytes after the last page that do not start
// another one are not looked at.
bool OggCutShort(const std::vector<uint8_t>& bytes)
{
    const size_t pageHeader = 27;
    size_t at = 0;
    bool ended = false;
    // A page is stepped over only when it fits, so the position never passes the end and the
    // subtractions here cannot wrap.
    while (bytes.size() - at >= 4 && std::memcmp(bytes.data() + at, "OggS", 4) == 0)
    {
        if (bytes.size() - at < pageHeader)
        {
            return true;
        }
        const uint8_t flags = bytes[at + 5];
        const size_t segments = bytes[at + 26];
        if (bytes.size() - at - pageHeader < segments)
        {
            return true;
        }
        // The segment table lists the length of each piece of the body. Two segments of 255 and 10
        // give a body of 265 and a page of 27 + 2 + 265 = 294 bytes.
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
        {
            body += bytes[at + pageHeader + i];
        }
        const size_t page = pageHeader + segments + body;
        if (bytes.size() - at < page)
        {
            return true;
        }
        // Bit 0x04 marks the last page of a stream. Each page overwrites the answer, so in a
        // chained file an earlier stream's end does not hide a later one that breaks off.
        ended = (flags & 0x04) != 0;
        at += page;
    }
    // A file that does not begin with a page leaves the position at 0 and is not called cut short;
    // the reader judges it.
    return at != 0 && !ended;
}

// A changed sound file that is not whole yet, logged as its reader logs a
// broken file. Files that cannot be read are left to the reader.
bool IsCutShort(const std::string& path)
{
    const SoundFormat format = FormatOf(path);
    const bool wav = format == SoundFormat::Wav;
    const bool ogg = format == SoundFormat::Ogg;
    if (!wav && !ogg)
    {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (ReadRegularFile(path.c_str(), wav ? WavReader::MaxFileSize : OggReader::MaxDecodedBytes, bytes) !=
        ReadResult::Ok)
    {
        return false;
    }
    if (wav && WavCutShort(bytes))
    {
        LogWavStatus(WavReader::NotValid, path.c_str());
        return true;
    }
    if (ogg && OggCutShort(bytes))
    {
        Print("AddSound: Could not open %s", path.c_str());
        return true;
    }
    return false;
}

// Takes the pending OpenAL error and logs it against the context text.
ALenum ReportPendingError(const char* context)
{
    // Reading the error also clears it, so a second call does not report the same one again.
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
    {
        Print("OpenAL error (%s) for %s", OpenALErrorText(error), context ? context : "");
    }
    return error;
}
}

// ---------------------------------------------------------------------------

AudioImpl::AudioImpl()
{
    AudioGlobals& g = Globals();
    g.device = alcOpenDevice(nullptr);
    // The state outlives each AudioImpl, so a mute left by an earlier object has to be reset here.
    g.muted = false;
    if (!g.device)
    {
        Print("Error opening audio device!");
    }
    g.context = g.device ? alcCreateContext(g.device, nullptr) : nullptr;
    if (!g.context)
    {
        Print("Error creating audio context!");
    }
    else
    {
        alcMakeContextCurrent(g.context);
    }
    alListener3f(AL_POSITION, 0.0f, 0.0f, 1.0f);
    CheckOpenALError("AudioImpl constructor");
}

// The order matters: sources go before the buffers attached to them, and both go while the context
// is still current. The context is then released and destroyed before its device is closed.
AudioImpl::~AudioImpl()
{
    AudioGlobals& g = Globals();
    for (auto& entry : g.sources)
    {
        alSourceStopv(1, &entry.second);
        alDeleteSources(1, &entry.second);
    }
    for (auto& entry : g.buffers)
    {
        alDeleteBuffers(1, &entry.second);
    }
    for (auto& pair : g.retired)
    {
        DeleteSourceAndBuffer(pair.first, pair.second);
    }
    // A later Audio object must not find names that died with this context.
    g.clips.clear();
    g.sources.clear();
    g.buffers.clear();
    g.infos.clear();
    g.retired.clear();

    alcMakeContextCurrent(nullptr);
    if (g.context)
    {
        alcDestroyContext(g.context);
        g.context = nullptr;
    }
    if (g.device)
    {
        alcCloseDevice(g.device);
        g.device = nullptr;
    }
}

// Two names given the same path share one source, so they cannot sound at the same time.
void AudioImpl::Load(const char* clipName, const char* path)
{
    const std::string name = clipName ? clipName : "";
    const std::string file = path ? path : "";
    AudioGlobals& g = Globals();
    // Only a successful load puts a path in this map, so a file that failed before is read again
    // on the next Load.
    if (g.buffers.count(file) != 0)
    {
        g.clips[name] = file;
        return;
    }
    if (!ReadSoundFile(file))
    {
        Print("Unknown audio file extension in file %s", file.c_str());
        return;
    }
    g.clips[name] = file;
    // The callback captures nothing and takes the path from the watcher's entry, so it does not
    // depend on this call's strings.
    GetFileWatcher().WatchAudio(file.c_str(),
                                [](const FileWatcherEntry& entry) { ReloadAudioClip(entry.audioClip.path.c_str()); });
}

void AudioImpl::Play(const char* clipName)
{
    AudioGlobals& g = Globals();
    // Tested before the look-up, so an unknown name is not logged while muted.
    if (g.muted)
    {
        return;
    }
    const std::string name = clipName ? clipName : "";
    auto clip = g.clips.find(name);
    // Either step can fail: the name may be unknown, or its path may have no source because the
    // file did not load.
    auto source = clip == g.clips.end() ? g.sources.end() : g.sources.find(clip->second);
    if (source == g.sources.end())
    {
        Print("Audio::Play: Tried to play non-existing sound %s", name.c_str());
        return;
    }
    // Zero is not AL_PLAYING, so a failed query still leads to an attempt to play. Playing a
    // paused source resumes it.
    ALint state = 0;
    alGetSourcei(source->second, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
    {
        alSourcePlay(source->second);
    }
    if (alGetError() != AL_NO_ERROR)
    {
        Print("OpenAL error playing sound %s", name.c_str());
    }
    CheckOpenALError("Play");
}

bool AudioImpl::IsMuted() const
{
    return Globals().muted;
}

void AudioImpl::SetDopplerFactor(float factor)
{
    alDopplerFactor(factor);
}

void AudioImpl::SetDopplerVelocity(float velocity)
{
    alDopplerVelocity(velocity);
}

void AudioImpl::SetMasterGain(float gain)
{
    alListenerf(AL_GAIN, gain);
}

void AudioImpl::SetMuted(bool muted)
{
    Globals().muted = muted;
}

// ---------------------------------------------------------------------------

void LoadWav(const std::string& path)
{
    const char* p = path.c_str();
    std::vector<uint8_t> samples;
    switch (::ReadRegularFile(path, samples, WavReader::MaxFileSize))
    {
    case FileReadStatus::Ok:
        break;
    case FileReadStatus::NotOpened:
    case FileReadStatus::NotRegular:
        Print("AddSound: %s not found!", p);
        return;
    default:
        LogWavStatus(WavReader::NotValid, p);
        return;
    }

    const uint64_t fileSize = samples.size();
    WavHeader wav;
    const WavReader::Status status =
        WavReader::ReadHeader(samples.data(), std::min(samples.size(), WavReader::HeaderSize), fileSize, wav);
    if (status != WavReader::Ok)
    {
        LogWavStatus(status, p);
        return;
    }
    // The samples are everything after the header.
    samples.erase(samples.begin(), samples.begin() + WavReader::HeaderSize);
    samples.resize(wav.dataSize);

    ALenum format = AL_FORMAT_MONO8;
    if (wav.channels == 1 && wav.bitsPerSample == 8)
    {
        format = AL_FORMAT_MONO8;
    }
    else if (wav.channels == 2 && wav.bitsPerSample == 8)
    {
        format = AL_FORMAT_STEREO8;
    }
    else if (wav.channels == 1 && wav.bitsPerSample == 16)
    {
        format = AL_FORMAT_MONO16;
    }
    else if (wav.channels == 2 && wav.bitsPerSample == 16)
    {
        format = AL_FORMAT_STEREO16;
    }
    else
    {
        Print("Audio: Unknown format in file %s", p);
    }

    ALuint buffer = 0;
    ALuint source = 0;
    alGenBuffers(1, &buffer);
    alGenSources(1, &source);
    alBufferData(buffer, format, samples.data(), static_cast<ALsizei>(samples.size()),
                 static_cast<ALsizei>(wav.sampleRate));
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcef(source, AL_GAIN, 1.0f);
    if (alGetError() != AL_NO_ERROR)
    {
        Print("OpenAL error loading %s!", p);
        DeleteSourceAndBuffer(source, buffer);
        alGetError(); // the clean-up's own complaints, if any, belong to the failed load
        return;
    }
    samples.clear();
    samples.shrink_to_fit();

    SoundInfo info;
    info.size = static_cast<int>(fileSize);
    info.frequency = static_cast<int>(wav.sampleRate);
    info.channels = wav.channels;
    info.bits = wav.bitsPerSample;
    Record(path, source, buffer, info);
    CheckOpenALError("Loading wav");
}

void LoadOgg(const std::string& path)
{
    const char* p = path.c_str();
    std::vector<uint8_t> bytes;
    const ReadResult fileRead = ReadRegularFile(p, OggReader::MaxDecodedBytes, bytes);
    if (fileRead == ReadResult::NotFound)
    {
        Print("AddSound: %s not found!", p);
        return;
    }
    OggSound sound;
    // A file that exists but could not be read is treated as NotVorbis and so ends in the same
    // "Could not open" message.
    const OggReader::Status status =
        fileRead == ReadResult::Ok ? OggReader::Decode(bytes.data(), bytes.size(), sound) : OggReader::NotVorbis;
    // The compressed bytes are released before the upload, so they do not take up memory beside
    // OpenAL's copy.
    bytes.clear();
    bytes.shrink_to_fit();
    if (status == OggReader::UnknownFormat)
    {
        Print("Audio: Unknown format in file %s", p);
        return;
    }
    if (status != OggReader::Ok)
    {
        Print("AddSound: Could not open %s", p);
        return;
    }
    const int channels = sound.channels;
    const int rate = sound.sampleRate;
    // Decode caps its output at MaxDecodedBytes, so the count fits an int.
    const int byteCount = static_cast<int>(sound.samples.size());

    ALuint buffer = 0;
    ALuint source = 0;
    alGenBuffers(1, &buffer);
    alGenSources(1, &source);
    // Moves the listener from the constructor's (0, 0, 1) to the origin, where the source is
    // placed too. This affects the whole context, not just this clip.
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    // Decode succeeds only for one or two channels, so anything other than 2 is mono.
    const ALenum format = channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    alBufferData(buffer, format, sound.samples.data(), static_cast<ALsizei>(byteCount), rate);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    if (ReportPendingError("Loading ogg") != AL_NO_ERROR)
    {
        DeleteSourceAndBuffer(source, buffer);
        alGetError(); // as for a WAV upload: the clean-up leaves no error behind
        return;
    }
    sound = OggSound();

    SoundInfo info;
    info.size = byteCount;
    info.frequency = rate;
    info.channels = channels;
    info.bits = 16;
    Record(path, source, buffer, info);
    CheckOpenALError("Loading ogg");
}

// Goes straight to the reader, since Load would see the path as loaded and return without reading
// it.
void ReloadAudioClip(const char* path)
{
    const std::string file = path ? path : "";
    // A file caught while it is being written (or cut short) keeps the last
    // good clip playing; it is read again at its next change.
    if (IsCutShort(file))
    {
        return;
    }
    // Another extension has no reader and is left alone.
    ReadSoundFile(file);
}

void CheckOpenALError(const char* context)
{
    ReportPendingError(context);
}

const char* OpenALErrorText(int code)
{
    switch (code)
    {
    case AL_NO_ERROR:
        return "";
    case AL_INVALID_NAME:
        return "Invalid name";
    case AL_INVALID_ENUM:
        return " Invalid enum ";
    case AL_INVALID_VALUE:
        return " Invalid value ";
    case AL_INVALID_OPERATION:
        return " Invalid operation ";
    case AL_OUT_OF_MEMORY:
        return " Out of memory! ";
    default:
        return " Don't know ";
    }
}

int GetClipLength(const char* clipName)
{
    const std::string* path = GetClipPath(clipName ? clipName : "");
    const SoundInfo* info = path ? GetSoundInfo(*path) : nullptr;
    if (!info || info->frequency <= 0 || info->channels <= 0 || info->bits <= 0)
    {
        return 0;
    }
    // For 44100 Hz, 2 channels and 16 bits this is 176400, so a size of 1000000 gives 5 seconds,
    // the fraction being dropped.
    const int64_t bytesPerSecond = static_cast<int64_t>(info->frequency) * info->channels * info->bits / 8;
    // Small values can round down to nothing, as 1 Hz, 1 channel and 4 bits do (4 / 8 = 0), and
    // would then divide by zero.
    if (bytesPerSecond <= 0)
    {
        return 0;
    }
    return static_cast<int>(static_cast<int64_t>(info->size) / bytesPerSecond);
}

unsigned GetAudioSource(const std::string& path)
{
    auto it = Globals().sources.find(path);
    return it == Globals().sources.end() ? 0u : it->second;
}

unsigned GetAudioBuffer(const std::string& path)
{
    auto it = Globals().buffers.find(path);
    return it == Globals().buffers.end() ? 0u : it->second;
}

const SoundInfo* GetSoundInfo(const std::string& path)
{
    auto it = Globals().infos.find(path);
    // The pointer refers to the map's own entry. Adding other paths leaves it valid and a reload
    // changes the values behind it, but the AudioImpl destructor makes it dangle.
    return it == Globals().infos.end() ? nullptr : &it->second;
}

const std::string* GetClipPath(const std::string& clipName)
{
    auto it = Globals().clips.find(clipName);
    return it == Globals().clips.end() ? nullptr : &it->second;
}

// Exceptions must not cross the C interface, so they become null. A missing audio device does not:
// the constructor only logs it, and the caller still gets an object to own.
extern "C" VK_EXPORT Audio* CreateAudio()
{
    try
    {
        return new AudioImpl();
    }
    catch (...)
    {
        return nullptr;
    }
}
