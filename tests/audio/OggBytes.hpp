// Ogg fixtures for the audio tests: tones encoded at test time with Debian's
// oggenc, and page-level edits (granule positions, payloads) resealed with a
// fresh checksum so that the decoder reads the edit rather than a bad page.
#ifndef VK_TESTS_AUDIO_OGG_BYTES_HPP
#define VK_TESTS_AUDIO_OGG_BYTES_HPP

#include "support/CaptureStdout.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Interleaved 16-bit white noise, the same for every call. Unlike a pure
// tone it spreads one second over several Ogg pages.
inline std::string NoiseSamples16(int frames, int channels, uint32_t seed = 1)
{
    std::string s;
    s.reserve(static_cast<size_t>(frames) * channels * 2);
    for (int i = 0; i < frames * channels; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const int16_t value = static_cast<int16_t>(static_cast<int>(seed >> 16) % 16001 - 8000);
        s += static_cast<char>(static_cast<uint16_t>(value) & 0xFF);
        s += static_cast<char>(static_cast<uint16_t>(value) >> 8);
    }
    return s;
}

// Encodes raw interleaved 16-bit samples; empty when oggenc fails. `serial`
// fixes the stream's serial number, so that two encodings can be chained.
inline std::string EncodeOgg(const TempDir& dir, const std::string& name, const std::string& raw, int channels,
                             int rate, int serial = 1)
{
    dir.Write(name + ".raw", raw);
    const std::string command = "oggenc -Q -r -B 16 -C " + std::to_string(channels) + " -R " + std::to_string(rate) +
                                " -s " + std::to_string(serial) + " -o '" + dir.File(name + ".ogg") + "' '" +
                                dir.File(name + ".raw") + "'";
    if (std::system(command.c_str()) != 0)
    {
        return std::string();
    }
    return ReadFileBytes(dir.File(name + ".ogg"));
}

struct OggPage
{
    size_t offset;     // of the "OggS" capture pattern
    size_t bodyOffset; // of the first payload byte
    size_t end;        // one past the last payload byte
    int64_t granule;
};

// The pages of a well-formed file, in order.
inline std::vector<OggPage> SplitPages(const std::string& file)
{
    std::vector<OggPage> pages;
    size_t at = 0;
    while (at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0)
    {
        const size_t segments = static_cast<uint8_t>(file[at + 26]);
        if (at + 27 + segments > file.size())
        {
            break;
        }
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
        {
            body += static_cast<uint8_t>(file[at + 27 + i]);
        }
        OggPage page;
        page.offset = at;
        page.bodyOffset = at + 27 + segments;
        page.end = page.bodyOffset + body;
        uint64_t granule = 0;
        for (int i = 7; i >= 0; --i)
        {
            granule = (granule << 8) | static_cast<uint8_t>(file[at + 6 + static_cast<size_t>(i)]);
        }
        page.granule = static_cast<int64_t>(granule);
        if (page.end > file.size())
        {
            break;
        }
        pages.push_back(page);
        at = page.end;
    }
    return pages;
}

// Recomputes the page's checksum (polynomial 0x04C11DB7, no reflection, zero
// start value, over the page with its checksum field zeroed).
inline void ResealPage(std::string& file, const OggPage& page)
{
    for (size_t i = 22; i < 26; ++i)
    {
        file[page.offset + i] = 0;
    }
    uint32_t crc = 0;
    for (size_t i = page.offset; i < page.end; ++i)
    {
        crc ^= static_cast<uint32_t>(static_cast<uint8_t>(file[i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
        {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    for (size_t i = 0; i < 4; ++i)
    {
        file[page.offset + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    }
}

// The file with its last page claiming `granule` samples per channel.
inline std::string WithLastGranule(std::string file, int64_t granule)
{
    const std::vector<OggPage> pages = SplitPages(file);
    if (pages.empty())
    {
        return file;
    }
    const OggPage& last = pages.back();
    for (size_t i = 0; i < 8; ++i)
    {
        file[last.offset + 6 + i] = static_cast<char>((static_cast<uint64_t>(granule) >> (8 * i)) & 0xFF);
    }
    ResealPage(file, last);
    return file;
}

// The file with every audio page's payload (the pages after the headers,
// which carry a granule position above 0) overwritten with `fill`.
inline std::string WithAudioPayload(std::string file, char fill)
{
    for (const OggPage& page : SplitPages(file))
    {
        if (page.granule <= 0)
        {
            continue;
        }
        for (size_t i = page.bodyOffset; i < page.end; ++i)
        {
            file[i] = fill;
        }
        ResealPage(file, page);
    }
    return file;
}

// Offset of the first audio page: everything before it is the three headers.
inline size_t HeaderBytes(const std::string& file)
{
    for (const OggPage& page : SplitPages(file))
    {
        if (page.granule > 0)
        {
            return page.offset;
        }
    }
    return file.size();
}

#endif
