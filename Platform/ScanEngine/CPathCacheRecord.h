#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One record of the dir-change index: the item's path (raw bytes), its kind ('D' a folder, 'F'
// any other item), the text of its item information ("" or fields each led by "|") and, in the
// index's sorted runs, the sequence number of the write (the latest write of a path wins).
//
// Order: paths compare byte by byte with "/" below every other byte, so that a folder comes
// just before its contents and its whole subtree follows it without a gap ("/a", "/a/x", "/a b").
//
// Lines: an image line is "<kind>|<encoded path><info>", a run line "<seq>|<kind>|<encoded
// path><info>"; the path is encoded as in collect lines (no "|", no line break).
class CPathCacheRecord
{
public:
    static const char kFolder = 'D';
    static const char kItem = 'F';

    CPathCacheRecord() : seq(0), kind(kItem) {}

    bool IsFolder() const { return kind == kFolder; }

    // < 0, 0, > 0 in the index's path order.
    static int ComparePaths(std::string_view a, std::string_view b);
    // True when path is folder itself or lies below it (component boundary).
    static bool IsAtOrBelow(std::string_view path, std::string_view folder);
    // True when path lies below folder (not folder itself).
    static bool IsBelow(std::string_view path, std::string_view folder);

    // Appends the record's line, without the line feed.
    void AppendLine(std::string& out, bool bWithSeq) const;
    // Reads a line (line feed cut). False for a malformed line; the record is then unspecified.
    bool ParseLine(std::string_view line, bool bWithSeq);
    // Reads only the path of a line (for searches); false for a malformed line.
    static bool ParsePath(std::string_view line, bool bWithSeq, std::string& path);

    // The fields of an item-information text (each without its leading "|").
    static std::vector<std::string> SplitFields(std::string_view info);

    uint64_t seq;
    char kind;
    std::string path;
    std::string info;
};
