// Sound clips on OpenAL: one device, one context, and per sound file one
// buffer with the decoded samples and one source that plays it. Clip names map
// to file paths; the clip, source, buffer and info maps are process-wide, so
// every Audio object sees the same clips.
#ifndef VK_AUDIO_AUDIO_IMPL_HPP
#define VK_AUDIO_AUDIO_IMPL_HPP

#include "Veyrakon"

#include <string>

// What was loaded for one file path.
struct SoundInfo
{
    int size;      // WAV: the whole file, header included; Ogg: decoded bytes
    int frequency; // samples per second
    int channels;
    int bits; // bits per sample
};

class AudioImpl : public Audio
{
public:
    // Opens the default device and makes a context on it current. Failures are
    // logged and the object is made all the same.
    AudioImpl();
    // Stops and deletes every source and buffer, forgets every clip and closes
    // the context and the device.
    ~AudioImpl() override;
    AudioImpl(const AudioImpl&) = delete;
    AudioImpl& operator=(const AudioImpl&) = delete;

    // Reads the file unless its path is loaded already, then maps the clip
    // name to the path. The path is watched even when reading failed, so a
    // file mended later loads on the watcher's reload.
    void Load(const char* clipName, const char* path) override;
    // Starts the clip's source unless it is playing already. Does nothing
    // while muted.
    void Play(const char* clipName) override;
    bool IsMuted() const override;
    void SetDopplerFactor(float factor) override;
    void SetDopplerVelocity(float velocity) override;
    void SetMasterGain(float gain) override;
    // Affects later Play calls only; sounds already playing go on.
    void SetMuted(bool muted) override;
};

// The file watcher's reload of a changed sound file. Records a fresh source and
// buffer for the path; a sound still playing on the old source plays to its end.
void ReloadAudioClip(const char* path);

// The two readers: decode the file, upload it and record its source, buffer
// and SoundInfo under the path. Failures are logged and record nothing.
void LoadWav(const std::string& path);
void LoadOgg(const std::string& path);

// Logs "OpenAL error (<text of the code>) for <context>" when an error is pending.
void CheckOpenALError(const char* context);
const char* OpenALErrorText(int code);

// Length of a loaded clip in whole seconds; 0 for an unknown clip or a record
// without a sample rate, channels or bits.
int GetClipLength(const char* clipName);

// Look-ups into the process-wide state (0 or null when absent).
unsigned GetAudioSource(const std::string& path);
unsigned GetAudioBuffer(const std::string& path);
const SoundInfo* GetSoundInfo(const std::string& path);
const std::string* GetClipPath(const std::string& clipName);

#endif
