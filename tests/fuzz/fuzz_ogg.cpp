// Fuzzes the Ogg Vorbis decoder over arbitrary bytes. The byte limit is far
// below the library's own so that every input decodes quickly; the limit's
// code path is the same. Whatever decodes must be whole frames of a format
// that the upload accepts.
#include "audio/OggReader.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr uint64_t maxBytes = 4u << 20;
    // A copy of exactly the input, so a read past it leaves the allocation.
    std::vector<uint8_t> bytes(data, data + size);
    OggSound sound;
    const OggReader::Status status = OggReader::Decode(bytes.data(), bytes.size(), sound, maxBytes);
    if (status == OggReader::Ok)
    {
        if (sound.channels < 1 || sound.channels > 2 || sound.sampleRate < 1 || sound.samples.empty() ||
            sound.samples.size() > maxBytes || sound.samples.size() % (2u * static_cast<size_t>(sound.channels)) != 0)
        {
            __builtin_trap();
        }
    }
    else if (sound.channels != 0 || sound.sampleRate != 0 || !sound.samples.empty())
    {
        __builtin_trap();
    }
    return 0;
}
