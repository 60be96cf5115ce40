#pragma once
#include <string>
#include <vector>

// Appends to tokens the non-empty runs of text between characters of the delimiter set, in
// order: runs of delimiters separate tokens, leading and trailing delimiters give nothing. An
// empty text, or one made of delimiters only, appends nothing; an empty delimiter set gives the
// whole (non-empty) text as one token.
void Tokenize(const std::string& text, std::vector<std::string>& tokens, const std::string& delimiters);
