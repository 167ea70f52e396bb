// Feeds arbitrary bytes to the material text reader.
#include "scene/MaterialFile.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto statements = MaterialFile::Parse(text);
    // Every statement must come from a line of the input.
    size_t lines = 1;
    for (char c : text)
    {
        lines += c == '\n';
    }
    size_t last = 0;
    for (const auto& st : statements)
    {
        if (st.line <= last || st.line > lines)
        {
            __builtin_trap();
        }
        last = st.line;
    }
    return 0;
}
