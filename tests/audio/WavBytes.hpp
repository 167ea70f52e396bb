// Builds WAV files byte by byte for the audio tests, with every header field
// open to change so that each broken variant is one table row.
#ifndef VK_TESTS_AUDIO_WAV_BYTES_HPP
#define VK_TESTS_AUDIO_WAV_BYTES_HPP

#include <cmath>
#include <cstdint>
#include <string>

struct WavFields
{
    std::string riff = "RIFF";
    std::string wave = "WAVE";
    std::string fmt = "fmt ";
    uint32_t fmtSize = 16;
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    std::string data = "data";
};

inline void AppendU16(std::string& s, uint16_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

inline void AppendU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// The 44-byte header followed by the sample bytes.
inline std::string MakeWav(const WavFields& f, const std::string& samples)
{
    std::string s;
    s += f.riff;
    AppendU32(s, static_cast<uint32_t>(36 + samples.size()));
    s += f.wave;
    s += f.fmt;
    AppendU32(s, f.fmtSize);
    AppendU16(s, f.format);
    AppendU16(s, f.channels);
    AppendU32(s, f.rate);
    const uint32_t blockAlign = f.channels * f.bits / 8u;
    AppendU32(s, f.rate * blockAlign);
    AppendU16(s, static_cast<uint16_t>(blockAlign));
    AppendU16(s, f.bits);
    s += f.data;
    AppendU32(s, static_cast<uint32_t>(samples.size()));
    return s + samples;
}

// Interleaved 16-bit sine samples, the same tone on every channel.
inline std::string ToneSamples16(int frames, int channels, int rate, double frequency, double amplitude = 12000)
{
    std::string s;
    s.reserve(static_cast<size_t>(frames) * channels * 2);
    for (int i = 0; i < frames; ++i)
    {
        const double value = amplitude * std::sin(2.0 * 3.14159265358979 * frequency * i / rate);
        for (int c = 0; c < channels; ++c)
        {
            AppendU16(s, static_cast<uint16_t>(static_cast<int16_t>(value)));
        }
    }
    return s;
}

#endif
