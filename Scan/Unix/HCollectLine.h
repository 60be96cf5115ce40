#pragma once
#include <string>
#include <vector>

// Splits one line of a hard-link collect file into its fields and appends them to fields.
// Leading blanks are skipped; each blank ends a field (consecutive blanks give empty fields)
// until five fields exist; the rest of the line, blanks included, is the last field. Only the
// blank counts as a separator. "# /" gives "#" and "/"; a record gives six fields with the whole
// path as the sixth; an empty or all-blank line gives one empty field.
void parseHCollectLine(const std::string& strLine, std::vector<std::string>& fields);

// A general tokenizer: tokens are the runs of characters outside the delimiter set (runs of
// delimiters give no empty tokens). When a fifth token is ended by a blank, everything after that
// blank is a sixth token and the rest is not split; when it is ended by another delimiter or by
// the end of the text, nothing more is taken.
void TokenizeIncludingTokens(const std::string& strText, std::vector<std::string>& tokens,
                             const std::string& strDelimiters);

// True for a file name that does not begin with "H" (an empty name included): the name of a
// file that is not a hard-link collect file.
struct IfNotHardLinkCollectFile
{
    bool operator()(const std::string& strName) const { return strName.empty() || strName[0] != 'H'; }
};
