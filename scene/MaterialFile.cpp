#include "scene/MaterialFile.hpp"

#include <locale>
#include <sstream>

namespace
{
// Reads the operand words and numbers of one line after its keyword. Numbers
// use the stream's own extraction so that a value stops at the first
// character that cannot continue it ("0,5" reads as 0), and once one read
// fails the later ones on the line fail too and stay 0.
void ReadFloats(std::istringstream& stm, float* values, int count)
{
    for (int i = 0; i < count; ++i)
    {
        float f = 0;
        if (stm >> f)
        {
            values[i] = f;
        }
        else
        {
            // A failed or out-of-range read leaves the component at 0.
            values[i] = 0;
        }
    }
}

std::string ReadWord(std::istringstream& stm)
{
    std::string word;
    stm >> word;
    return word;
}
}

std::vector<MaterialFile::Statement> MaterialFile::Parse(const std::string& text)
{
    std::vector<Statement> statements;
    std::istringstream file(text);
    std::string line;
    size_t lineNumber = 0;
    Statement st;
    while (std::getline(file, line))
    {
        if (ParseLine(line, ++lineNumber, st))
        {
            statements.push_back(std::move(st));
        }
    }
    return statements;
}

bool MaterialFile::ParseLine(const std::string& text, size_t lineNumber, Statement& out)
{
    std::string line = text;
    if (!line.empty() && line.back() == '\r')
    {
        line.pop_back();
    }

    std::istringstream stm(line);
    stm.imbue(std::locale::classic());

    std::string keyword;
    if (!(stm >> keyword))
    {
        return false;
    }

    Statement st;
    st.line = lineNumber;

    if (keyword == "name")
    {
        st.keyword = Keyword::Name;
        st.first = ReadWord(stm);
        if (st.first.empty())
        {
            return false;
        }
    }
    else if (keyword == "texture")
    {
        st.keyword = Keyword::Texture;
        st.first = ReadWord(stm);
        st.second = ReadWord(stm);
    }
    else if (keyword == "transparent")
    {
        st.keyword = Keyword::Transparent;
    }
    else if (keyword == "param_texture")
    {
        st.keyword = Keyword::ParamTexture;
        st.first = ReadWord(stm);
        st.second = ReadWord(stm);
    }
    else if (keyword == "param_vec3")
    {
        st.keyword = Keyword::ParamVec3;
        st.first = ReadWord(stm);
        ReadFloats(stm, st.values, 3);
    }
    else if (keyword == "param_vec4")
    {
        st.keyword = Keyword::ParamVec4;
        st.first = ReadWord(stm);
        ReadFloats(stm, st.values, 4);
    }
    else if (keyword == "param_float")
    {
        st.keyword = Keyword::ParamFloat;
        st.first = ReadWord(stm);
        ReadFloats(stm, st.values, 1);
    }
    else if (keyword == "shaders")
    {
        st.keyword = Keyword::Shaders;
        st.first = ReadWord(stm);
        st.second = ReadWord(stm);
        // Every further word is a define, joined by single blanks. A line
        // that ends in blanks after a define makes one more read that finds
        // nothing, which leaves a trailing blank; the shader's define
        // insertion ignores it.
        bool firstDefine = true;
        while (stm && !stm.eof())
        {
            std::string define;
            stm >> define;
            if (firstDefine)
            {
                st.defines = define;
                firstDefine = false;
            }
            else
            {
                st.defines += " " + define;
            }
        }
    }
    else
    {
        return false;
    }

    out = std::move(st);
    return true;
}
