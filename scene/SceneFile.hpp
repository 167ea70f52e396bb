// The scene text file, both ways, without building any scene object.
//
// Parse turns the file's text into a description: every statement of the
// vocabulary in file order, with its operands, its line and the object of
// the load it acts on. The block rules (which statement acts in which block,
// the messages for one in the wrong block, the texture names a material may
// use) are settled here, so Scene::LoadFromFile only creates what each
// statement names and prints the message a statement carries. Write turns a
// description back into text, and Save puts that text in place of a file
// without ever leaving a half-written one. Nothing here touches OpenGL, and
// only ReadFile and Save touch the file system.
#ifndef VK_SCENE_SCENE_FILE_HPP
#define VK_SCENE_SCENE_FILE_HPP

#include <cstddef>
#include <string>
#include <vector>

class SceneFile
{
public:
    enum class Keyword
    {
        // Object keywords: each opens a block and creates one object.
        Model,             // first = name
        Node,              // first = name
        Camera,            // first = name
        DirLight,          // first = name
        PointLight,        // first = name
        SpotLight,         // first = name
        Material,          // first = name in the scene's material map
        // Acts in any block and leaves the block as it is.
        Texture,           // first = name, second = image path
        // Material block.
        Transparent,       // no operands
        ParamTexture,      // first = uniform, second = texture name
        ParamVec3,         // first = uniform, values[0..2]
        ParamVec4,         // first = uniform, values[0..3]
        ParamFloat,        // first = uniform, values[0]
        Shaders,           // first = vertex name, second = fragment name, defines
        // Model block.
        AllMaterial,       // first = material name
        MeshMaterial,      // first = mesh name, second = material name
        MeshMaterialPath,  // first = mesh name, second = material file path
        Path,              // first = model file path
        // Transform of the block's object.
        Position,          // values[0..2]
        AxisAngle,         // values[0..2] = unit axis (or 0, 0, 0 and no angle), values[3] = degrees
        Scale,             // values[0]
        // Camera block.
        Projection,        // values = fov in degrees, aspect, near, far
        // Light block.
        Color,             // values[0..2]
        Direction,         // values[0..2]
        Radius             // values[0]
    };

    // The kind of object a block is about. A file starts in a model block
    // that has no model yet.
    enum class Block
    {
        Model,
        Material,
        Light,
        Node,
        Camera
    };

    static constexpr size_t none = static_cast<size_t>(-1);

    struct Statement
    {
        Keyword keyword = Keyword::Model;
        std::string first;
        std::string second;
        std::string defines;
        float values[4] = { 0, 0, 0, 0 };
        size_t line = 0;  // 1-based line in the file; 0 for one built in code

        // Filled by Parse, ignored by Write:
        // The block the statement was read in; for an object keyword, the
        // block it opens.
        Block block = Block::Model;
        // Which object of this load the statement is about, counted from 0
        // in file order within its kind: models, plain nodes, cameras, lights
        // (the three keywords share one count), "material" statements and
        // "texture" statements. For an object keyword or "texture", the
        // object it creates; for a block statement, the object of the block
        // (the light count for a light block, and so on). none when the
        // statement is not applied.
        size_t target = none;
        // False for a statement that is read but has no effect: one outside
        // its block, or one whose number is missing or unreadable.
        bool apply = true;
        // The line to log, through Print, when the statement is reached;
        // empty when there is none. A statement may carry a message and
        // still apply ("param_texture" naming a texture not loaded).
        std::string message;
    };

    struct Description
    {
        std::vector<Statement> statements;

        // Appends a statement with words and no numbers.
        Statement& Add(Keyword keyword, const std::string& first = std::string(),
                       const std::string& second = std::string());
        // Appends a statement with numbers, after an optional word (the
        // uniform of "param_vec3", "param_vec4" and "param_float").
        Statement& AddValues(Keyword keyword, float a, float b = 0, float c = 0, float d = 0,
                             const std::string& first = std::string());
    };

    // The statements of the text in file order. Lines end at a line feed (a
    // carriage return before it is dropped); a line whose first word is no
    // keyword is skipped, and so are words past a keyword's operands. Numbers
    // are read in the "C" locale whatever the process locale; a number is a
    // whole word. path names the file in messages.
    static Description Parse(const std::string& text, const std::string& path);

    // The bytes of a regular file. Anything else (missing, a directory, a
    // device or a pipe, unreadable) logs "Scene::LoadFromFile: Could not open
    // <path>" and returns false.
    static bool ReadFile(const std::string& path, std::string& bytes);

    // ReadFile, then Parse.
    static bool Load(const std::string& path, Description& out);

    // Prints the statement's message, if it has one.
    static void PrintMessage(const Statement& statement);

    // The text of every applied statement: the keyword, then its operands
    // each after one blank, one line each; numbers in the "C" locale with at
    // most six significant digits, as printf's %g writes them. Each object
    // block is followed by one empty line. A word (a name, a path, the
    // defines) is written up to its first control character (a line break,
    // a tab, any other byte below 32, or 127), so that no text given to the
    // writer can start a statement; for each word so cut, messages gets
    // "Scene::SaveToFile: <path> line <n>: <keyword> <what the word is> has a
    // control character, written up to it as "<the part written>".".
    static std::string Write(const Description& description, const std::string& path,
                             std::vector<std::string>& messages);
    // The same, without the messages.
    static std::string Write(const Description& description);

    // Prints the messages of Write, writes the text to a new file beside
    // path, flushes and closes it, then renames it over path (a symbolic link
    // is replaced at the file it points to, beside that file). Only a regular
    // file is replaced: anything else at path, or a link that leads nowhere,
    // logs "Scene::SaveToFile: Could not open <path>". On any failure logs,
    // removes the new file, leaves path as it was and returns false.
    static bool Save(const std::string& path, const Description& description);

    // The keyword as it stands in the file.
    static const char* KeywordText(Keyword keyword);
};

#endif
