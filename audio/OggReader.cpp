#include "audio/OggReader.hpp"

#include <ogg/ogg.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <climits>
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

int CloseMemory(void*)
{
    return 0; // the caller owns the bytes
}

// Frames per channel that the stream's pages claim: for each Vorbis stream
// (one per link) the largest granule position of its pages, summed over the
// links. Saturates at INT64_MAX.
ogg_int64_t ClaimedFrames(const uint8_t* bytes, size_t count)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_int64_t total = 0;
    ogg_int64_t linkMax = 0;
    int linkSerial = 0;
    bool inLink = false;
    const auto endLink = [&] {
        if (inLink)
        {
            total = linkMax > INT64_MAX - total ? INT64_MAX : total + linkMax;
        }
        inLink = false;
        linkMax = 0;
    };
    size_t fed = 0;
    for (;;)
    {
        ogg_page page;
        const long result = ogg_sync_pageseek(&sync, &page);
        if (result < 0)
        {
            continue; // bytes skipped to the next capture pattern
        }
        if (result == 0)
        {
            if (fed == count)
            {
                break;
            }
            const size_t chunk = count - fed < 65536 ? count - fed : 65536;
            char* buffer = ogg_sync_buffer(&sync, static_cast<long>(chunk));
            if (!buffer)
            {
                break;
            }
            std::memcpy(buffer, bytes + fed, chunk);
            ogg_sync_wrote(&sync, static_cast<long>(chunk));
            fed += chunk;
            continue;
        }
        const int serial = ogg_page_serialno(&page);
        if (ogg_page_bos(&page))
        {
            if (page.body_len >= 7 && std::memcmp(page.body, "\x01vorbis", 7) == 0)
            {
                endLink();
                inLink = true;
                linkSerial = serial;
            }
        }
        const ogg_int64_t granule = ogg_page_granulepos(&page);
        if (inLink && serial == linkSerial && granule > linkMax)
        {
            linkMax = granule;
        }
    }
    endLink();
    ogg_sync_clear(&sync);
    return total;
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

OggReader::Status DecodeOpened(OggVorbis_File& file, const uint8_t* bytes, size_t count, OggSound& out,
                               uint64_t maxBytes)
{
    const vorbis_info* info = ov_info(&file, -1);
    if (!info)
    {
        return OggReader::BadStream;
    }
    const int channels = info->channels;
    const long rate = info->rate;
    if (channels < 1 || channels > 2)
    {
        return OggReader::UnknownFormat;
    }
    if (rate < 1 || rate > INT_MAX)
    {
        return OggReader::BadStream;
    }
    const uint64_t frameBytes = static_cast<uint64_t>(channels) * 2u;
    if (static_cast<uint64_t>(ClaimedFrames(bytes, count)) > maxBytes / frameBytes)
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
        // A later link of a chain comes with its own headers; one buffer
        // holds one format.
        info = ov_info(&file, -1);
        if (!info || info->channels != channels || info->rate != rate)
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
    out.channels = channels;
    out.sampleRate = static_cast<int>(rate);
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
    // Read as a stream, without seeking: the decoder then learns each link's
    // headers as it reaches them rather than by searching the whole file at
    // open, which leaks when a later link's headers are broken.
    const ov_callbacks callbacks = { ReadMemory, nullptr, CloseMemory, nullptr };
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
        status = DecodeOpened(opened.file, bytes, count, out, maxBytes);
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
