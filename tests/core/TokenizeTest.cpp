// Splitting text into words.
#include "core/Tokenize.hpp"

#include <gtest/gtest.h>

namespace
{
// Splits each text and checks that runs of delimiters, also at either end, yield no empty words.
TEST(Tokenize, KeepsOnlyNonEmptyRuns)
{
    struct Case
    {
        const char* text;
        // A set of characters, not a separator string: ", " splits at a comma or a space.
        const char* delimiters;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        { "\"a\"\"b c\"d\"", "\"", { "a", "b c", "d" } },
        { "", "\"", {} },
        { "\"\"\"", "\"", {} },
        { "no delimiter", "\"", { "no delimiter" } },
        { ", x ,y,, z", ", ", { "x", "y", "z" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A word already present shows that Tokenize appends.
        std::vector<std::string> out = { "kept" };
        Tokenize(c.text, out, c.delimiters);
        std::vector<std::string> expected = { "kept" };
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(out, expected);
    }
}
}
