#include "core/ReadFileBytes.hpp"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
        {
            close(fd);
        }
    }
};

// Opens without blocking and checks the opened descriptor, so what is read is
// what was checked. size is the file's size then.
FileReadStatus OpenRegular(const std::string& path, Descriptor& file, uint64_t& size)
{
    file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0)
    {
        return FileReadStatus::NotOpened;
    }
    struct stat status;
    if (fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
    {
        return FileReadStatus::NotRegular;
    }
    size = status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
    return FileReadStatus::Ok;
}

// allocate(size) gives room for size bytes (null, or a throw, when there is
// none); got is the count read into it.
template <class Allocate>
FileReadStatus ReadInto(const std::string& path, uint64_t maxSize, Allocate allocate, size_t& got)
{
    got = 0;
    Descriptor file = { -1 };
    uint64_t found = 0;
    const FileReadStatus opened = OpenRegular(path, file, found);
    if (opened != FileReadStatus::Ok)
    {
        return opened;
    }
    if (found > maxSize || found > static_cast<uint64_t>(SIZE_MAX / 2))
    {
        return FileReadStatus::TooLarge;
    }
    const size_t size = static_cast<size_t>(found);
    uint8_t* buffer = nullptr;
    try
    {
        buffer = allocate(size);
    }
    catch (const std::exception&)
    {
        return FileReadStatus::OutOfMemory;
    }
    if (!buffer && size > 0)
    {
        return FileReadStatus::OutOfMemory;
    }
    while (got < size)
    {
        const ssize_t count = read(file.fd, buffer + got, size - got);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count < 0)
        {
            return FileReadStatus::ReadFailed;
        }
        if (count == 0)
        {
            break; // shrank since it was opened
        }
        got += static_cast<size_t>(count);
    }
    return FileReadStatus::Ok;
}

// The whole file into a growable byte container (a byte vector or a string);
// on failure the container is left empty with its storage released.
template <class Bytes>
FileReadStatus ReadIntoContainer(const std::string& path, Bytes& bytes, uint64_t maxSize)
{
    bytes.clear();
    size_t got = 0;
    const FileReadStatus status = ReadInto(
        path, maxSize,
        [&bytes](size_t size) {
            bytes.resize(size);
            return reinterpret_cast<uint8_t*>(bytes.data());
        },
        got);
    if (status != FileReadStatus::Ok)
    {
        Bytes().swap(bytes);
        return status;
    }
    bytes.resize(got);
    return status;
}
} // namespace

FileReadStatus ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxSize)
{
    return ReadIntoContainer(path, bytes, maxSize);
}

FileReadStatus ReadRegularFile(const std::string& path, std::string& bytes, uint64_t maxSize)
{
    return ReadIntoContainer(path, bytes, maxSize);
}

FileReadStatus ReadRegularFile(const std::string& path, std::unique_ptr<uint8_t[]>& data, size_t& size,
                               uint64_t maxSize)
{
    data.reset();
    size = 0;
    const FileReadStatus status = ReadInto(
        path, maxSize,
        [&data](size_t found) {
            data.reset(new (std::nothrow) uint8_t[found ? found : 1]);
            return data.get();
        },
        size);
    if (status != FileReadStatus::Ok)
    {
        data.reset();
        size = 0;
    }
    return status;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    return ReadRegularFile(path, bytes) == FileReadStatus::Ok;
}

bool IsRegularFile(const std::string& path)
{
    Descriptor file = { -1 };
    uint64_t size = 0;
    return OpenRegular(path, file, size) == FileReadStatus::Ok;
}
