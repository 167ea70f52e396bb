// Decodes an Ogg Vorbis file held in memory to interleaved signed 16-bit
// little-endian samples. Pure: works on bytes already read, so it is testable
// and fuzzable without a file or OpenAL.
#ifndef VK_AUDIO_OGG_READER_HPP
#define VK_AUDIO_OGG_READER_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

struct OggSound
{
    int channels = 0;
    int sampleRate = 0;
    // Interleaved frames, two bytes per sample, low byte first.
    std::vector<uint8_t> samples;
};

class OggReader
{
public:
    enum Status
    {
        Ok = 0,
        NotVorbis,     // no Ogg Vorbis stream could be opened from the bytes
        BadStream,     // links that differ in channels or rate, a rate beyond
                       // 32 bits signed, or a decode error other than a hole
        NoAudio,       // the headers are fine but no sample decodes
        TooLong,       // claims or decodes more than the byte limit
        UnknownFormat, // a channel count other than 1 or 2
        OutOfMemory
    };

    // Most bytes of decoded samples accepted: the size is recorded and
    // uploaded as a signed 32-bit value.
    static constexpr uint64_t MaxDecodedBytes = 0x7FFFFFFFu;

    // Decodes every link of the stream. The channel count is checked before
    // any audio is decoded; a stream whose pages claim more than `maxBytes`
    // (by the largest granule position of each link) is refused without
    // decoding, and decoding stops as soon as the output would pass
    // `maxBytes`, whatever the stream claimed. On failure `out` is left empty.
    static Status Decode(const uint8_t* bytes, size_t count, OggSound& out, uint64_t maxBytes = MaxDecodedBytes);
};

#endif
