// Reading a whole file into memory.
#ifndef VK_CORE_READ_FILE_BYTES_HPP
#define VK_CORE_READ_FILE_BYTES_HPP

#include <cstdint>
#include <string>
#include <vector>

// Replaces bytes with everything the file at path holds. False, with no
// bytes, when the file cannot be opened.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes);

#endif
