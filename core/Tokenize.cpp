/*
 * Steps from one run of non-delimiters to the next; neighbouring delimiters give no empty words,
 * and words already in out stay.
 */
#include "core/Tokenize.hpp"

void Tokenize(const std::string& text, std::vector<std::string>& out, const std::string& delimiters)
{
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::string::npos)
    {
        const size_t end = text.find_first_of(delimiters, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? std::string::npos : text.find_first_not_of(delimiters, end);
    }
}
