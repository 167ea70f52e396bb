// Fuzzes the WAV header reader over arbitrary bytes. The input is also read
// as the head of a larger file whose size comes from the input's last bytes,
// so the size limit is exercised without huge inputs.
#include "audio/WavReader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so a read past it leaves the allocation.
    std::vector<uint8_t> bytes(data, data + size);
    WavHeader header;
    if (WavReader::ReadHeader(bytes.data(), bytes.size(), bytes.size(), header) == WavReader::Ok)
    {
        if (bytes.size() < WavReader::HeaderSize || header.dataSize != bytes.size() - WavReader::HeaderSize)
        {
            __builtin_trap();
        }
    }

    uint64_t claimed = 0;
    if (size >= sizeof(claimed))
    {
        std::memcpy(&claimed, data + size - sizeof(claimed), sizeof(claimed));
    }
    if (WavReader::ReadHeader(bytes.data(), bytes.size(), claimed, header) == WavReader::Ok)
    {
        if (claimed < WavReader::HeaderSize || claimed > WavReader::MaxFileSize ||
            header.dataSize != claimed - WavReader::HeaderSize)
        {
            __builtin_trap();
        }
    }
    return 0;
}
