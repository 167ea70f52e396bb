// Feeds arbitrary bytes to the scene text reader, then writes what it read
// and reads that again: the second reading must give the same statements
// (the same keywords, at least, when a word had to be cut).
#include "scene/SceneFile.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using Keyword = SceneFile::Keyword;
using Statement = SceneFile::Statement;

bool CloseEnough(float a, float b)
{
    // Six significant digits, looser for subnormal values.
    return std::fabs(a - b) <= 1e-5f * std::fmax(std::fabs(a), std::fabs(b)) + 1e-37f;
}

// A word left empty before numbers is not written back as a word, so such a
// statement reads back differently; the writer's own callers never make one.
bool EmptyWordBeforeNumbers(const Statement& st)
{
    return st.first.empty() &&
           (st.keyword == Keyword::ParamVec3 || st.keyword == Keyword::ParamVec4 || st.keyword == Keyword::ParamFloat);
}

// A word with a control character is written only up to it, so it reads
// back as another word (or, cut to nothing, lets the next operand take its
// place); what still holds is that it starts no statement.
bool HasControlCharacter(const Statement& st)
{
    for (const std::string* word : { &st.first, &st.second, &st.defines })
    {
        for (const char c : *word)
        {
            if (static_cast<unsigned char>(c) < 32 || c == 127)
            {
                return true;
            }
        }
    }
    return false;
}

// An axis of length 0 with an angle is reported and read as no rotation,
// which is written back as the plain "no rotation" that needs no report.
bool ZeroAxis(const Statement& st)
{
    return st.keyword == Keyword::AxisAngle && st.values[0] == 0 && st.values[1] == 0 && st.values[2] == 0;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SceneFile::Description first = SceneFile::Parse(text, "fuzz.scene");

    size_t lines = 1;
    for (char c : text)
    {
        lines += c == '\n';
    }
    size_t last = 0;
    std::vector<Statement> applied;
    bool comparable = true;
    bool cut = false;
    for (const Statement& st : first.statements)
    {
        // One statement per line, in file order, and a target exactly when
        // the statement acts.
        if (st.line <= last || st.line > lines || st.apply != (st.target != SceneFile::none))
        {
            __builtin_trap();
        }
        last = st.line;
        for (float v : st.values)
        {
            if (!std::isfinite(v))
            {
                __builtin_trap();
            }
        }
        if (st.apply)
        {
            applied.push_back(st);
            comparable = comparable && !EmptyWordBeforeNumbers(st);
            cut = cut || HasControlCharacter(st);
        }
    }
    if (!comparable)
    {
        return 0;
    }

    const SceneFile::Description second = SceneFile::Parse(SceneFile::Write(first), "fuzz.scene");
    if (second.statements.size() != applied.size())
    {
        __builtin_trap();
    }
    for (size_t i = 0; i < applied.size(); ++i)
    {
        if (applied[i].keyword != second.statements[i].keyword)
        {
            __builtin_trap();
        }
    }
    if (cut)
    {
        return 0;
    }
    for (size_t i = 0; i < applied.size(); ++i)
    {
        const Statement& a = applied[i];
        const Statement& b = second.statements[i];
        if (!b.apply || a.first != b.first || a.second != b.second ||
            a.defines != b.defines || a.block != b.block || a.target != b.target ||
            (a.message.empty() != b.message.empty() && !ZeroAxis(a)))
        {
            __builtin_trap();
        }
        for (int v = 0; v < 4; ++v)
        {
            if (!CloseEnough(a.values[v], b.values[v]))
            {
                __builtin_trap();
            }
        }
    }
    return 0;
}
