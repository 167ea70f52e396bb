// Reader of the material text file: turns the file's text into the list of
// statements it holds, without touching OpenGL or the file system, so it can
// be tested and fuzzed on its own. MaterialImpl::LoadFromFile applies them.
#ifndef VK_SCENE_MATERIAL_FILE_HPP
#define VK_SCENE_MATERIAL_FILE_HPP

#include <cstddef>
#include <string>
#include <vector>

class MaterialFile
{
public:
    enum class Keyword
    {
        Name,          // first = the material's name
        Texture,       // first = texture name, second = image path
        Transparent,   // no operands
        ParamTexture,  // first = parameter name, second = texture name
        ParamVec3,     // first = parameter name, values[0..2]
        ParamVec4,     // first = parameter name, values[0..3]
        ParamFloat,    // first = parameter name, values[0]
        Shaders        // first = vertex name, second = fragment name, defines
    };

    struct Statement
    {
        Keyword keyword = Keyword::Name;
        std::string first;
        std::string second;
        std::string defines;
        float values[4] = { 0, 0, 0, 0 };
        size_t line = 0;  // 1-based line number in the file
    };

    // Every statement of the text in file order. Lines end at a line feed
    // (a carriage return before it is dropped); unknown keywords, blank lines
    // and words past a keyword's operands are ignored. Each line starts from
    // scratch: operands missing on it are empty strings or 0, and a "name"
    // line without a word yields no statement.
    static std::vector<Statement> Parse(const std::string& text);

    // One line without its line feed (a trailing carriage return is
    // dropped). False when the line holds no statement.
    static bool ParseLine(const std::string& line, size_t lineNumber, Statement& out);
};

#endif
