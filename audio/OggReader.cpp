#include "audio/OggReader.hpp"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// The file's bytes as the decoder's data source.
struct MemorySource
{
    const uint8_t* bytes;
    size_t size;
    size_t position;
};

size_t ReadMemory(void* ptr, size_t size, size_t count, void* source)
{
    MemorySource& m = *static_cast<MemorySource*>(source);
    if (size == 0 || count == 0)
    {
        return 0;
    }
    const size_t left = m.size - m.position;
    const size_t items = count < left / size ? count : left / size;
    std::memcpy(ptr, m.bytes + m.position, items * size);
    m.position += items * size;
    return items;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence)
{
    MemorySource& m = *static_cast<MemorySource*>(source);
    ogg_int64_t base = 0;
    switch (whence)
    {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<ogg_int64_t>(m.position);
        break;
    case SEEK_END:
        base = static_cast<ogg_int64_t>(m.size);
        break;
    default:
        return -1;
    }
    // A target outside the bytes is refused; the tests cannot overflow.
    if ((offset < 0 && -(offset + 1) >= base) || (offset > 0 && offset > static_cast<ogg_int64_t>(m.size) - base))
    {
        return -1;
    }
    m.position = static_cast<size_t>(base + offset);
    return 0;
}

int CloseMemory(void*)
{
    return 0; // the caller owns the bytes
}

long TellMemory(void* source)
{
    return static_cast<long>(static_cast<MemorySource*>(source)->position);
}

// Clears the decoder on every way out once it has opened.
struct OpenFile
{
    OggVorbis_File file;
    bool open = false;
    ~OpenFile()
    {
        if (open)
        {
            ov_clear(&file);
        }
    }
};

OggReader::Status DecodeOpened(OggVorbis_File& file, OggSound& out, uint64_t maxBytes)
{
    const vorbis_info* first = ov_info(&file, 0);
    const long links = ov_streams(&file);
    if (!first || links < 1)
    {
        return OggReader::BadStream;
    }
    // One buffer holds one format: every link must match the first.
    for (long i = 1; i < links; ++i)
    {
        const vorbis_info* info = ov_info(&file, static_cast<int>(i));
        if (!info || info->channels != first->channels || info->rate != first->rate)
        {
            return OggReader::BadStream;
        }
    }
    if (first->channels < 1 || first->channels > 2)
    {
        return OggReader::UnknownFormat;
    }
    if (first->rate < 1 || first->rate > INT_MAX)
    {
        return OggReader::BadStream;
    }
    const uint64_t frameBytes = static_cast<uint64_t>(first->channels) * 2u;
    const ogg_int64_t claimed = ov_pcm_total(&file, -1);
    if (claimed > 0 && static_cast<uint64_t>(claimed) > maxBytes / frameBytes)
    {
        return OggReader::TooLong;
    }

    char chunk[32768];
    for (;;)
    {
        int link = 0;
        const long got = ov_read(&file, chunk, static_cast<int>(sizeof(chunk)), 0, 2, 1, &link);
        if (got == 0)
        {
            break;
        }
        if (got == OV_HOLE)
        {
            continue; // a gap in the data; decoding goes on after it
        }
        if (got < 0)
        {
            return OggReader::BadStream;
        }
        if (static_cast<uint64_t>(got) > maxBytes - out.samples.size())
        {
            return OggReader::TooLong;
        }
        out.samples.insert(out.samples.end(), chunk, chunk + got);
    }
    if (out.samples.empty())
    {
        return OggReader::NoAudio;
    }
    out.channels = first->channels;
    out.sampleRate = static_cast<int>(first->rate);
    return OggReader::Ok;
}
}

OggReader::Status OggReader::Decode(const uint8_t* bytes, size_t count, OggSound& out, uint64_t maxBytes)
{
    out = OggSound();
    if (bytes == nullptr || count == 0)
    {
        return NotVorbis;
    }
    MemorySource source = { bytes, count, 0 };
    const ov_callbacks callbacks = { ReadMemory, SeekMemory, CloseMemory, TellMemory };
    Status status = Ok;
    try
    {
        OpenFile opened;
        // A failed open has already released what it made.
        if (ov_open_callbacks(&source, &opened.file, nullptr, 0, callbacks) != 0)
        {
            return NotVorbis;
        }
        opened.open = true;
        status = DecodeOpened(opened.file, out, maxBytes);
    }
    catch (const std::bad_alloc&)
    {
        status = OutOfMemory;
    }
    if (status != Ok)
    {
        out = OggSound();
    }
    return status;
}
