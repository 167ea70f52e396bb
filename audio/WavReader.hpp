// Reads the canonical 44-byte header of a PCM WAV file. Pure: works on bytes
// already read, so it is testable and fuzzable without a file or OpenAL.
#ifndef VK_AUDIO_WAV_READER_HPP
#define VK_AUDIO_WAV_READER_HPP

#include <cstddef>
#include <cstdint>

struct WavHeader
{
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    // Bytes of samples: everything after the header, whatever the header's own
    // data size field says.
    uint32_t dataSize = 0;
};

class WavReader
{
public:
    enum Status
    {
        Ok = 0,
        NotRiff,            // first four bytes are not "RIFF"
        NotValid,           // no "WAVE" or "fmt " tag, truncated, or too large
        NotPcm,             // format chunk size other than 16
        NotUncompressedPcm, // audio format other than 1
        NoDataChunk         // no "data" tag right after the format chunk
    };

    static constexpr size_t HeaderSize = 44;
    // Largest file accepted: its size is recorded as a signed 32-bit value.
    static constexpr uint64_t MaxFileSize = 0x7FFFFFFFu;

    // Checks the header fields one after another, the way they sit in the
    // file, and fills out from them. `bytes` holds the first `count` bytes of
    // a file of `fileSize` bytes. No chunk search: a file whose data chunk is
    // not at offset 36 is refused.
    static Status ReadHeader(const uint8_t* bytes, size_t count, uint64_t fileSize, WavHeader& out);
};

#endif
