// Error-code texts and the "return code" line of their look-up.
#include "Veyrakon"
#include "support/CaptureStdout.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

// The table behind GetErrorText, filled on its first call.
extern std::string errorTexts[17];

// Must run before anything else in this executable calls GetErrorText.
TEST(ErrorTextTest, TableIsFilledOnFirstLookUp)
{
    // The strings start out empty, so this loop fails if an earlier look-up has already filled the
    // table.
    for (int i = 0; i < 17; ++i)
    {
        EXPECT_TRUE(errorTexts[i].empty()) << i;
    }
    // The look-up prints its "return code" line to standard output; capturing it keeps it out of
    // the test log.
    CaptureOutput cap;
    GetErrorText(0);
    cap.Take();
    for (int i = 0; i < 17; ++i)
    {
        // A look-up of code 0 alone fills the whole table. Entry 14 has no text, so it is the one
        // index expected to stay empty.
        EXPECT_EQ(i == 14, errorTexts[i].empty()) << i;
    }
    EXPECT_EQ("Compute shader compile failed.", errorTexts[15]);
}

TEST(ErrorTextTest, CodeStandsInBitsEightAndUp)
{
    // The printed code is the argument shifted right by eight bits with its sign kept. The low
    // byte is dropped: 4351 is 16 * 256 + 255 and prints 16, while 4352 prints 17, past the table.
    // Division would turn -1 into 0, but the shift keeps -1.
    const struct
    {
        int returnCode;
        const char* printed;
        const char* text;
    } cases[] = {
        { 0, "0", "No errors." },
        { 255, "0", "No errors." },
        { 256, "1", "DLL not found or unreadable." },
        { 2 << 8, "2", "Unsupported renderer on this system." },
        { 3 << 8, "3", "Class factory not found." },
        { 4 << 8, "4", "DLL version does not match header version." },
        { 5 << 8, "5", "Expected result does not match real result." },
        { 6 << 8, "6", "Shader source file not found." },
        { 7 << 8, "7", "Vertex shader compile failed." },
        { 8 << 8, "8", "Fragment shader compile failed." },
        { 9 << 8, "9", "Geometry shader compile failed." },
        { 10 << 8, "10", "Shader linking failed." },
        { 2816, "11", "File not found." },
        { 12 << 8, "12", "Corrupted data." },
        { 13 << 8, "13", "Out of memory." },
        { 3584, "14", "" },
        { 15 << 8, "15", "Compute shader compile failed." },
        { 4351, "16", "Generic error." },
        { 4352, "17", "Unknown error." },
        { -1, "-1", "Unknown error." },
        { INT_MIN, "-8388608", "Unknown error." },
        { INT_MAX, "8388607", "Unknown error." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.returnCode);
        CaptureOutput cap;
        const std::string& text = GetErrorText(c.returnCode);
        EXPECT_EQ(std::string("return code: ") + c.printed + "\n", cap.Take());
        EXPECT_EQ(c.text, text);
    }
}
