/*
 * Builds a short sine tone as a complete WAV image in memory, writes it to disk and hands the path
 * to the audio object. The Put helpers append to one byte buffer, so the order of their calls is
 * the file's layout. A null audio object ends the work before any file is created.
 */
#include "samples/SampleSound.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
// Low byte first, as WAV requires, whatever the host's own byte order: 22050 (0x5622) becomes 22
// 56.
void PutU16(std::vector<char>& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::vector<char>& out, uint32_t v)
{
    PutU16(out, static_cast<uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

void PutTag(std::vector<char>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

// A mono 16-bit PCM WAV file: the 44-byte header, then the samples.
std::vector<char> MakeTone(uint32_t rate, double seconds, double frequency)
{
    // 22050 Hz for 0.5 s gives 11025 frames, 22050 data bytes and a file of 22094 bytes.
    const uint32_t frames = static_cast<uint32_t>(rate * seconds);
    const uint32_t dataSize = frames * 2;
    std::vector<char> out;
    out.reserve(44 + dataSize);
    PutTag(out, "RIFF");
    // Counts the bytes after this field: the 44-byte header less the 8 written so far, plus the
    // samples.
    PutU32(out, 36 + dataSize);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);       // format chunk size
    PutU16(out, 1);        // PCM
    PutU16(out, 1);        // mono
    PutU32(out, rate);     // sample rate
    PutU32(out, rate * 2); // byte rate
    PutU16(out, 2);        // block align
    PutU16(out, 16);       // bits per sample
    PutTag(out, "data");
    PutU32(out, dataSize);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < frames; ++i)
    {
        // A short fade at both ends keeps the tone free of clicks.
        const double fade = std::fmin(1.0, std::fmin(i, frames - i) / (0.01 * rate));
        // At 22050 Hz the fade covers 220.5 frames. The peak stays below 13107, so the cast to 16
        // bits cannot overflow.
        const double value = 0.4 * 32767.0 * fade * std::sin(2.0 * pi * frequency * i / rate);
        PutU16(out, static_cast<uint16_t>(static_cast<int16_t>(value)));
    }
    return out;
}
}

bool PlayGeneratedClip(Audio* audio, const std::string& directory)
{
    if (!audio)
    {
        std::printf("SampleSound: no audio object, nothing to play\n");
        return false;
    }
    const std::string path = (directory.empty() ? std::string(".") : directory) + "/sample_tone.wav";
    const std::vector<char> wav = MakeTone(22050, 0.5, 440.0);
    {
        // The inner block ends the stream's life, so the file is flushed and closed before Load
        // gets its path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
        if (!out)
        {
            std::printf("SampleSound: could not write %s\n", path.c_str());
            return false;
        }
    }
    std::printf("SampleSound: wrote %s (0.5 s, 440 Hz, %zu bytes)\n", path.c_str(), wav.size());
    std::fflush(stdout);
    audio->Load("sample_tone", path.c_str());
    std::printf("SampleSound: playing clip sample_tone%s\n", audio->IsMuted() ? " (muted)" : "");
    std::fflush(stdout);
    audio->Play("sample_tone");
    return true;
}
