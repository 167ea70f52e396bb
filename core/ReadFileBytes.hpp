// Reading a whole file into memory: the one way the library reads a file.
// The path is opened without waiting (a pipe with no writer does not block
// the open) and only a regular file is read, never more than the size it had
// when it was opened: a file that grows meanwhile is cut there, one that
// shrinks gives what it still holds. Nothing throws.
#ifndef VK_CORE_READ_FILE_BYTES_HPP
#define VK_CORE_READ_FILE_BYTES_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class FileReadStatus
{
    Ok,
    NotOpened,   // missing, no permission, or any other failed open
    NotRegular,  // a directory, pipe, device or socket
    TooLarge,    // larger than the caller's limit
    OutOfMemory, // its size could not be allocated
    ReadFailed   // a read error part way
};

// Replaces bytes with what the regular file at path holds. On any status but
// Ok the bytes are left empty.
FileReadStatus ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes,
                               uint64_t maxSize = UINT64_MAX);
FileReadStatus ReadRegularFile(const std::string& path, std::string& bytes, uint64_t maxSize = UINT64_MAX);
// Into a fresh block of the file's size whose bytes are not set beforehand;
// size is how many were read.
FileReadStatus ReadRegularFile(const std::string& path, std::unique_ptr<uint8_t[]>& data, size_t& size,
                               uint64_t maxSize = UINT64_MAX);

// ReadRegularFile with no limit: true when it gave Ok.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes);

// Whether path opens, the same way, as a regular file. Reads nothing.
bool IsRegularFile(const std::string& path);

#endif
