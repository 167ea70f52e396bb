#include "scene/SceneFile.hpp"

#include "core/Log.hpp"
#include "core/ReadFileBytes.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <locale>
#include <locale.h>
#include <set>
#include <sstream>
#include <stdlib.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Keyword = SceneFile::Keyword;
using Block = SceneFile::Block;

// One bit per block, so a row can name several. Model is 0, Light 2, Node 3 and Camera 4, so the
// mask of "position" is 1 + 4 + 8 + 16 = 29.
constexpr unsigned Bit(Block block)
{
    return 1u << static_cast<unsigned>(block);
}

constexpr unsigned anyBlock = 0;

// What a keyword reads and where it acts. needs == anyBlock: acts everywhere.
// An object keyword opens the block opens. Of the numbers, the first
// required ones must be on the line; the others read as 0 when the line ends
// before them.
struct KeywordInfo
{
    Keyword keyword;
    const char* text;
    int words;
    // At most four, the size of Statement::values, which Parse fills by index without a further
    // check.
    int numbers;
    int required;
    unsigned needs;
    bool opensBlock;
    Block opens;
    const char* wrongBlock;  // message for a statement outside its block; null: silent
};

// Each Keyword needs a row: Parse looks rows up by text, Write by enumerator. Info falls back to
// the first row, so a keyword without one would be written as "model".
const KeywordInfo keywords[] = {
    { Keyword::Model, "model", 1, 0, 0, anyBlock, true, Block::Model, nullptr },
    { Keyword::Node, "node", 1, 0, 0, anyBlock, true, Block::Node, nullptr },
    { Keyword::Camera, "camera", 1, 0, 0, anyBlock, true, Block::Camera, nullptr },
    { Keyword::DirLight, "dirlight", 1, 0, 0, anyBlock, true, Block::Light, nullptr },
    { Keyword::PointLight, "pointlight", 1, 0, 0, anyBlock, true, Block::Light, nullptr },
    { Keyword::SpotLight, "spotlight", 1, 0, 0, anyBlock, true, Block::Light, nullptr },
    { Keyword::Material, "material", 1, 0, 0, anyBlock, true, Block::Material, nullptr },
    { Keyword::Texture, "texture", 2, 0, 0, anyBlock, false, Block::Model, nullptr },
    { Keyword::Transparent, "transparent", 0, 0, 0, Bit(Block::Material), false, Block::Model,
      "transparent block without material." },
    { Keyword::ParamTexture, "param_texture", 2, 0, 0, Bit(Block::Material), false, Block::Model,
      "param_texture block without material." },
    { Keyword::ParamVec3, "param_vec3", 1, 3, 0, Bit(Block::Material), false, Block::Model,
      "param_vec3 block without material." },
    { Keyword::ParamVec4, "param_vec4", 1, 4, 0, Bit(Block::Material), false, Block::Model,
      "param_vec4 block without material." },
    { Keyword::ParamFloat, "param_float", 1, 1, 1, Bit(Block::Material), false, Block::Model,
      "param_float block without material." },
    { Keyword::Shaders, "shaders", 2, 0, 0, Bit(Block::Material), false, Block::Model,
      "shaders block without material." },
    { Keyword::AllMaterial, "all_material", 1, 0, 0, Bit(Block::Model), false, Block::Model,
      "all_material block without model." },
    { Keyword::MeshMaterial, "mesh_material", 2, 0, 0, Bit(Block::Model), false, Block::Model,
      "mesh_material block without model." },
    { Keyword::MeshMaterialPath, "mesh_material_path", 2, 0, 0, Bit(Block::Model), false, Block::Model,
      "mesh_material block without model." },
    { Keyword::Path, "path", 1, 0, 0, Bit(Block::Model), false, Block::Model, nullptr },
    { Keyword::Position, "position", 0, 3, 0,
      Bit(Block::Model) | Bit(Block::Light) | Bit(Block::Node) | Bit(Block::Camera), false, Block::Model, nullptr },
    { Keyword::AxisAngle, "axisangle", 0, 4, 4, Bit(Block::Model) | Bit(Block::Light) | Bit(Block::Node), false,
      Block::Model, nullptr },
    { Keyword::Scale, "scale", 0, 1, 1, Bit(Block::Model) | Bit(Block::Node), false, Block::Model,
      "scale block without model or node." },
    { Keyword::Projection, "projection", 0, 4, 4, Bit(Block::Camera), false, Block::Model, nullptr },
    { Keyword::Color, "color", 0, 3, 0, Bit(Block::Light), false, Block::Model, nullptr },
    { Keyword::Direction, "direction", 0, 3, 0, Bit(Block::Light), false, Block::Model, nullptr },
    { Keyword::Radius, "radius", 0, 1, 1, Bit(Block::Light), false, Block::Model, nullptr },
};

const KeywordInfo* FindKeyword(std::string_view text)
{
    for (const KeywordInfo& info : keywords)
    {
        if (text == info.text)
        {
            return &info;
        }
    }
    return nullptr;
}

const KeywordInfo& Info(Keyword keyword)
{
    for (const KeywordInfo& info : keywords)
    {
        if (info.keyword == keyword)
        {
            return info;
        }
    }
    return keywords[0];
}

// The blanks that part words, those of the "C" locale.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The words of one line, read one after the other as a stream in the "C"
// locale would read them: Next fails once no word is left, and AtEnd tells
// whether the last read reached the end of the line.
class Words
{
public:
    explicit Words(std::string_view line) : text(line) {}

    bool Next(std::string_view& word)
    {
        while (pos < text.size() && IsBlank(text[pos]))
        {
            ++pos;
        }
        const size_t start = pos;
        while (pos < text.size() && !IsBlank(text[pos]))
        {
            ++pos;
        }
        word = text.substr(start, pos - start);
        return pos > start;
    }

    bool Next(std::string& word)
    {
        std::string_view view;
        if (!Next(view))
        {
            return false;
        }
        word.assign(view.data(), view.size());
        return true;
    }

    bool AtEnd() const { return pos == text.size(); }

private:
    std::string_view text;
    size_t pos = 0;
};

// The "C" locale, made once; null if it cannot be made.
locale_t ClassicLocale()
{
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return classic;
}

// One number in the "C" locale, the whole word: "0,5" or "2x" is not a
// number, and neither is a value out of float range. Only the characters of
// a decimal number (digits, signs, the point and the exponent mark) may
// appear, so "inf", "nan" and hexadecimal words are no numbers either.
bool ReadNumber(std::string_view word, float& value)
{
    if (word.empty())
    {
        return false;
    }
    for (const char c : word)
    {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
        {
            return false;
        }
    }
    const locale_t classic = ClassicLocale();
    if (!classic)
    {
        std::istringstream number{ std::string(word) };
        number.imbue(std::locale::classic());
        float f = 0;
        if (!(number >> f) || !number.eof())
        {
            return false;
        }
        value = f;
        return true;
    }
    // strtof_l wants a terminated string; short words need no allocation.
    char shortWord[64];
    std::string longWord;
    const char* terminated = shortWord;
    if (word.size() < sizeof(shortWord))
    {
        word.copy(shortWord, word.size());
        shortWord[word.size()] = '\0';
    }
    else
    {
        longWord.assign(word.data(), word.size());
        terminated = longWord.c_str();
    }
    char* end = nullptr;
    const float f = strtof_l(terminated, &end, classic);
    if (end != terminated + word.size() || std::isinf(f))
    {
        return false;
    }
    value = f;
    return true;
}

// The objects of one load counted so far, by kind.
struct Counts
{
    size_t models = 0;
    size_t nodes = 0;
    size_t cameras = 0;
    size_t lights = 0;
    size_t materials = 0;
    size_t textures = 0;

    size_t& Of(Block block)
    {
        switch (block)
        {
        case Block::Model:
            return models;
        case Block::Material:
            return materials;
        case Block::Light:
            return lights;
        case Block::Node:
            return nodes;
        case Block::Camera:
            break;
        }
        return cameras;
    }
};

std::string Ignored(const std::string& path, size_t line, const std::string& keyword, const std::string& what)
{
    return "Scene::LoadFromFile: " + path + " line " + std::to_string(line) + ": " + keyword + " " + what +
           ", line ignored.";
}
}

// The reference points into the vector, so it holds only until the next statement is appended. The
// line stays 0 and the statement applies.
SceneFile::Statement& SceneFile::Description::Add(Keyword keyword, const std::string& first, const std::string& second)
{
    statements.emplace_back();
    Statement& st = statements.back();
    st.keyword = keyword;
    st.first = first;
    st.second = second;
    return st;
}

SceneFile::Statement& SceneFile::Description::AddValues(Keyword keyword, float a, float b, float c, float d,
                                                        const std::string& first)
{
    Statement& st = Add(keyword, first);
    st.values[0] = a;
    st.values[1] = b;
    st.values[2] = c;
    st.values[3] = d;
    return st;
}

const char* SceneFile::KeywordText(Keyword keyword)
{
    return Info(keyword).text;
}

SceneFile::Description SceneFile::Parse(const std::string& text, const std::string& path)
{
    Description description;
    // One statement at most per line.
    description.statements.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);

    Block block = Block::Model;
    Counts counts;
    std::string materialName;
    // Names a "param_texture" line may use without the not-loaded message:
    // those of earlier "texture" lines, and those already reported.
    std::set<std::string> textureNames;

    const std::string_view all(text);
    size_t lineStart = 0;
    size_t lineNumber = 0;
    // Lines end at a line feed; a last line without one is read too, an
    // empty text has none.
    while (lineStart < all.size())
    {
        size_t lineEnd = all.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
        {
            lineEnd = all.size();
        }
        std::string_view line = all.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
        {
            line.remove_suffix(1);
        }
        Words stm(line);
        std::string_view keywordText;
        if (!stm.Next(keywordText))
        {
            continue;
        }
        const KeywordInfo* info = FindKeyword(keywordText);
        if (!info)
        {
            continue;
        }

        Statement st;
        st.keyword = info->keyword;
        st.line = lineNumber;
        st.block = block;
        if (info->words > 0)
        {
            stm.Next(st.first);
        }
        if (info->words > 1)
        {
            stm.Next(st.second);
        }
        if (info->keyword == Keyword::Shaders)
        {
            // Every further word is a define, joined by single blanks. A line
            // that ends in blanks after a define makes one more read that
            // finds nothing, which leaves a trailing blank; the shader's
            // define insertion ignores it.
            bool read = !st.second.empty();
            bool firstDefine = true;
            while (read && !stm.AtEnd())
            {
                std::string_view define;
                read = stm.Next(define);
                if (!firstDefine)
                {
                    st.defines += ' ';
                }
                st.defines.append(define.data(), define.size());
                firstDefine = false;
            }
        }

        // A statement outside its block, or in a model block before the
        // first model, is ignored; reading goes on with the next line.
        if (info->needs != anyBlock && ((info->needs & Bit(block)) == 0 || counts.Of(block) == 0))
        {
            st.apply = false;
            if (info->wrongBlock)
            {
                st.message = std::string("Assertion failed: ") + info->wrongBlock;
            }
            description.statements.push_back(std::move(st));
            continue;
        }

        for (int i = 0; i < info->numbers && st.apply; ++i)
        {
            std::string_view word;
            if (!stm.Next(word))
            {
                if (i < info->required)
                {
                    st.apply = false;
                    st.message = Ignored(path, lineNumber, std::string(keywordText), "is missing a number");
                }
                break;
            }
            if (!ReadNumber(word, st.values[i]))
            {
                st.apply = false;
                st.message = Ignored(path, lineNumber, std::string(keywordText),
                                     "has an unreadable number \"" + std::string(word) + "\"");
            }
        }
        if (!st.apply)
        {
            for (float& v : st.values)
            {
                v = 0;
            }
            description.statements.push_back(std::move(st));
            continue;
        }

        if (info->keyword == Keyword::AxisAngle)
        {
            // A rotation needs a unit axis; a longer or shorter one would
            // scale and skew what it turns. An axis of length 0 turns
            // nothing, which the writer itself gives for no rotation, so
            // only one that comes with an angle is reported.
            const double x = st.values[0];
            const double y = st.values[1];
            const double z = st.values[2];
            const double length = std::sqrt(x * x + y * y + z * z);
            if (length > 0)
            {
                for (int i = 0; i < 3; ++i)
                {
                    st.values[i] = static_cast<float>(st.values[i] / length);
                }
            }
            else
            {
                if (st.values[3] != 0)
                {
                    st.message = "Scene::LoadFromFile: " + path + " line " + std::to_string(lineNumber) + ": " +
                                 std::string(keywordText) + " has a zero axis, no rotation.";
                }
                for (float& v : st.values)
                {
                    v = 0;
                }
            }
        }

        if (info->opensBlock)
        {
            block = info->opens;
            st.block = block;
            st.target = counts.Of(block)++;
            if (info->keyword == Keyword::Material)
            {
                materialName = st.first;
            }
        }
        else if (info->keyword == Keyword::Texture)
        {
            st.target = counts.textures++;
            textureNames.insert(st.first);
        }
        else
        {
            st.target = counts.Of(block) - 1;
            if (info->keyword == Keyword::ParamTexture && textureNames.insert(st.second).second)
            {
                st.message = "Scene::LoadFromFile: Material " + materialName +
                             " tries to use texture that is not loaded: " + st.second;
            }
        }
        description.statements.push_back(std::move(st));
    }
    return description;
}

bool SceneFile::ReadFile(const std::string& path, std::string& bytes)
{
    // Only a regular file is read: a directory opens but cannot be read, and
    // a pipe or a device may never end.
    if (ReadRegularFile(path, bytes) != FileReadStatus::Ok)
    {
        Print("Scene::LoadFromFile: Could not open %s", path.c_str());
        return false;
    }
    return true;
}

// On false, out has no statements and the failure is logged. Messages about single lines are not
// printed here.
bool SceneFile::Load(const std::string& path, Description& out)
{
    out.statements.clear();
    std::string bytes;
    if (!ReadFile(path, bytes))
    {
        return false;
    }
    try
    {
        out = Parse(bytes, path);
    }
    catch (const std::exception&)
    {
        out.statements.clear();
        Print("Scene::LoadFromFile: Could not read %s", path.c_str());
        return false;
    }
    return true;
}

void SceneFile::PrintMessage(const Statement& statement)
{
    if (!statement.message.empty())
    {
        // The message can hold words from the file, so it goes in as an argument; a percent sign
        // in it is not taken for a format.
        Print("%s", statement.message.c_str());
    }
}

namespace
{
// What a word of a statement is, for messages: word 0 is the first, 1 the
// second, 2 the defines.
const char* WordRole(Keyword keyword, int word)
{
    switch (keyword)
    {
    case Keyword::Texture:
        return word == 0 ? "name" : "path";
    case Keyword::ParamTexture:
        return word == 0 ? "uniform" : "texture name";
    case Keyword::ParamVec3:
    case Keyword::ParamVec4:
    case Keyword::ParamFloat:
        return "uniform";
    case Keyword::Shaders:
        return word == 0 ? "vertex shader" : word == 1 ? "fragment shader" : "defines";
    case Keyword::AllMaterial:
        return "material name";
    case Keyword::MeshMaterial:
        return word == 0 ? "mesh name" : "material name";
    case Keyword::MeshMaterialPath:
        return word == 0 ? "mesh name" : "material path";
    case Keyword::Path:
        return "path";
    default:
        return "name";
    }
}

// Where the first control character of the text stands (a line break, a
// tab, any other byte below 32, or 127), npos when it has none.
size_t FirstControlCharacter(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c == 127)
        {
            return i;
        }
    }
    return std::string::npos;
}
}

std::string SceneFile::Write(const Description& description)
{
    std::vector<std::string> messages;
    return Write(description, std::string(), messages);
}

std::string SceneFile::Write(const Description& description, const std::string& path,
                             std::vector<std::string>& messages)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    bool inBlock = false;
    size_t line = 1;
    // A word is written up to its first control character: a line break in a
    // name would start a statement of its own, and the others have no place
    // in a word either.
    auto word = [&](const Statement& st, const std::string& text, int index) {
        const size_t cut = FirstControlCharacter(text);
        if (cut == std::string::npos)
        {
            out << text;
            return;
        }
        const std::string kept = text.substr(0, cut);
        out << kept;
        messages.push_back("Scene::SaveToFile: " + path + " line " + std::to_string(line) + ": " +
                           KeywordText(st.keyword) + " " + WordRole(st.keyword, index) +
                           " has a control character, written up to it as \"" + kept + "\".");
    };
    for (const Statement& st : description.statements)
    {
        if (!st.apply)
        {
            continue;
        }
        const KeywordInfo& info = Info(st.keyword);
        if (info.opensBlock)
        {
            if (inBlock)
            {
                out << '\n';
                ++line;
            }
            inBlock = true;
        }
        out << info.text;
        if (info.words > 0)
        {
            out << ' ';
            word(st, st.first, 0);
        }
        if (info.words > 1)
        {
            out << ' ';
            word(st, st.second, 1);
        }
        if (info.keyword == Keyword::Shaders && !st.defines.empty())
        {
            out << ' ';
            word(st, st.defines, 2);
        }
        for (int i = 0; i < info.numbers; ++i)
        {
            out << ' ' << st.values[i];
        }
        out << '\n';
        ++line;
    }
    if (inBlock)
    {
        out << '\n';
    }
    return out.str();
}

namespace
{
// write may take only part of the text: if it takes 4 of 10 bytes, the next call starts at offset
// 4. On false, errno holds the reason for Save to log.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
        {
            done += static_cast<size_t>(n);
        }
        else if (n < 0 && errno == EINTR)
        {
            continue;
        }
        else
        {
            if (n == 0)
            {
                errno = EIO;
            }
            return false;
        }
    }
    return true;
}
}

bool SceneFile::Save(const std::string& path, const Description& description)
{
    std::string text;
    std::vector<std::string> messages;
    try
    {
        text = Write(description, path, messages);
    }
    catch (const std::exception&)
    {
        Print("Scene::SaveToFile: Could not write %s: out of memory", path.c_str());
        return false;
    }
    for (const std::string& message : messages)
    {
        Print("%s", message.c_str());
    }

    // A link is kept: the file it points to is the one replaced. Only a
    // regular file is replaced; anything else at the target (a device, a
    // pipe, a directory, or a link that leads nowhere) is left alone, since
    // the rename would put a plain file in its place.
    std::string target = path;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        char* resolved = realpath(path.c_str(), nullptr);
        if (!resolved)
        {
            Print("Scene::SaveToFile: Could not open %s", path.c_str());
            return false;
        }
        target = resolved;
        std::free(resolved);
    }
    const bool replacing = stat(target.c_str(), &info) == 0;
    if (replacing && !S_ISREG(info.st_mode))
    {
        Print("Scene::SaveToFile: Could not open %s", path.c_str());
        return false;
    }

    // The new text goes to a file of its own beside the target, so the rename
    // stays on one file system and an old file is never opened for writing.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
        {
            break;
        }
    }
    if (fd < 0)
    {
        Print("Scene::SaveToFile: Could not open %s", path.c_str());
        return false;
    }
    if (replacing)
    {
        // The saved file keeps the permissions of the one it replaces.
        (void)fchmod(fd, info.st_mode & 07777);
    }

    bool written = WriteAll(fd, text);
    int error = errno;
    if (written && fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
    {
        written = false;
        error = errno;
    }
    if (close(fd) != 0 && written)
    {
        written = false;
        error = errno;
    }
    if (!written)
    {
        Print("Scene::SaveToFile: Could not write %s: %s", path.c_str(), std::strerror(error));
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0)
    {
        error = errno;
        Print("Scene::SaveToFile: Could not replace %s: %s", path.c_str(), std::strerror(error));
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
