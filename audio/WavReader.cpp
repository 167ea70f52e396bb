/*
 * Checks a PCM WAV header at fixed offsets, using small helpers for little-endian numbers and
 * four-letter tags, and fills a WavHeader from it. The fields are stored only after the last
 * check, so a refused file leaves the result zeroed.
 */
#include "audio/WavReader.hpp"

#include <cstring>

namespace
{
uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool TagIs(const uint8_t* p, const char* tag)
{
    return std::memcmp(p, tag, 4) == 0;
}
}

WavReader::Status WavReader::ReadHeader(const uint8_t* bytes, size_t count, uint64_t fileSize, WavHeader& out)
{
    out = WavHeader();
    // A short file or a short read cannot hold the header.
    if (bytes == nullptr || count < HeaderSize || fileSize < HeaderSize)
    {
        return NotValid;
    }
    if (!TagIs(bytes + 0, "RIFF"))
    {
        return NotRiff;
    }
    if (!TagIs(bytes + 8, "WAVE") || !TagIs(bytes + 12, "fmt "))
    {
        return NotValid;
    }
    if (ReadU32(bytes + 16) != 16)
    {
        return NotPcm;
    }
    if (ReadU16(bytes + 20) != 1)
    {
        return NotUncompressedPcm;
    }
    if (!TagIs(bytes + 36, "data"))
    {
        return NoDataChunk;
    }
    if (fileSize > MaxFileSize)
    {
        return NotValid;
    }
    out.channels = ReadU16(bytes + 22);
    out.sampleRate = ReadU32(bytes + 24);
    out.bitsPerSample = ReadU16(bytes + 34);
    // The checks above keep this from wrapping and make it fit 32 bits; a 1044-byte file gives
    // 1000 bytes of samples.
    out.dataSize = static_cast<uint32_t>(fileSize - HeaderSize);
    return Ok;
}
