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
// Image lines: "<kind>|<encoded path><info>"; the path is encoded as in collect lines (no "|",
// no line break). The index's sorted runs (its own anonymous files, never read by anything else)
// hold records in a framed binary form instead, so that writing and merging them neither encodes
// nor decodes paths: a 32-bit size of the rest, then the 64-bit sequence number, the kind, the
// 32-bit size of the path, the path's bytes as they are and the info's text (integers in the
// machine's byte order).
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

    // Appends the record's image line, without the line feed.
    void AppendLine(std::string& out) const;
    // Reads an image line (line feed cut). False for a malformed line; the record is then unspecified.
    bool ParseLine(std::string_view line);
    // Reads only the path of an image line (for searches); false for a malformed line.
    static bool ParsePath(std::string_view line, std::string& path);

    // Run records: the size field that leads each, and the smallest body behind it.
    static constexpr size_t kRunSizeBytes = 4;
    static constexpr size_t kRunMinBody = 8 + 1 + 4;
    // Appends the record in the run form (size field included).
    void AppendRunRecord(std::string& out) const;
    // Reads a run record's body (what follows its size field); false when malformed.
    bool ParseRunRecord(std::string_view body);
    // The path of a run record's body, as a view into it; false when malformed.
    static bool RunRecordPath(std::string_view body, std::string_view& path);

    // The fields of an item-information text (each without its leading "|").
    static std::vector<std::string> SplitFields(std::string_view info);

    uint64_t seq;
    char kind;
    std::string path;
    std::string info;
};
