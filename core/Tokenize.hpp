// Splitting text into words.
#ifndef VK_CORE_TOKENIZE_HPP
#define VK_CORE_TOKENIZE_HPP

#include <string>
#include <vector>

// Appends every maximal run of text holding none of the delimiter characters.
void Tokenize(const std::string& text, std::vector<std::string>& out, const std::string& delimiters);

#endif
