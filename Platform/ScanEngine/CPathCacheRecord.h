#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One record of the dir-change index: the item's path (raw bytes), its kind ('D' a folder, 'F'
// any other item), the text of its item information ("" or fields each led by "|") and, in the
// index's sorted runs, the sequence number of the write (the latest write of a path wins).
//
// Order: paths compare byte by byte with "/" below every other byte, so that a folder comes
// just before its contents and its whole subtree follows it without a gap ("/a", "/a/x", "/a b").
// The byte ranks of that order are defined once, here (kPathByteRanks); every sort and every
// comparison of paths uses them. No path of the index holds a zero byte: a record whose path has
// one is refused when it is added and when an image is loaded, so the ranks fit in eight bits with
// 0 left for "past the end of the path".
//
// Paths are absolute and canonical: they start with "/", and hold no empty component, no "." or
// ".." component and no "/" at the end (the root "/" alone excepted). A loaded image line whose
// path is not so, or whose encoded path is not exactly what the name encoding writes for it
// (lower-case hex, a stray "%", "%2F" for a "/" inside a name, a raw control byte), is refused as
// damage: such a path would compare and look up as another path than the one the scan records.
//
// Image lines: "<kind>|<encoded path><info>"; the path is encoded as in collect lines (no "|",
// no line break). The index's sorted runs (its own anonymous files, never read by anything else)
// hold records in a framed binary form instead, so that writing and merging them neither encodes
// nor decodes paths: a 32-bit size of the rest, then the 64-bit sequence number, the kind, the
// 32-bit size of the path, the path's bytes as they are and the info's text (integers in the
// machine's byte order). That is the form a dir-change buffer holds in memory; a run's file
// front-codes the paths (CPathCacheSortedFile).
// The ranks of the path order: 1 for "/", 2 to 47 for the bytes 0x01 to 0x2E (below "/"), every
// byte from 0x30 up its own value; 0 is the rank past a path's end. The zero byte has no rank of
// its own (it shares 0): no path of the index holds one.
struct SPathByteRanks
{
    unsigned char rank[256];
    constexpr SPathByteRanks() : rank()
    {
        for (int c = 0; c < 256; ++c)
            rank[c] = c == '/' ? 1 : (c == 0 ? 0 : (c < '/' ? (unsigned char)(c + 1) : (unsigned char)c));
    }
};
inline constexpr SPathByteRanks kPathByteRanks;

class CPathCacheRecord
{
public:
    static constexpr char kFolder = 'D';
    static constexpr char kItem = 'F';
    // The kind a look-up answers for a record that carries the unseen mark (CDirChangeUnseenMark):
    // 'd' or 'f'. Never written into an image.
    static constexpr char UnseenKind(char cKind) { return char(cKind | 0x20); }
    static constexpr bool IsUnseenKind(char cKind) { return cKind == UnseenKind(kFolder) || cKind == UnseenKind(kItem); }

    CPathCacheRecord() : seq(0), kind(kItem) {}

    bool IsFolder() const { return kind == kFolder; }

    // The rank of a byte in the path order (kPathByteRanks).
    static unsigned ByteRank(unsigned char c) { return kPathByteRanks.rank[c]; }
    // < 0, 0, > 0 in the index's path order.
    static int ComparePaths(std::string_view a, std::string_view b);
    // Whether the path is absolute and canonical and holds no zero byte (see above).
    static bool IsCanonicalPath(std::string_view path);
    // Why a record cannot have this path (it holds a zero byte, or it is not absolute and
    // canonical); nullptr when it can. The one rule of record paths: the loader of an image refuses
    // a line for it, and every writer of image records refuses the record before it writes
    // anything of it, so that an image a job writes is one the next job can load. bMayHoldZero
    // false skips the zero-byte search for a path known to hold none.
    static const char* PathProblem(std::string_view path, bool bMayHoldZero = true);
    // True when path is folder itself or lies below it (component boundary).
    static bool IsAtOrBelow(std::string_view path, std::string_view folder);
    // True when path lies below folder (not folder itself).
    static bool IsBelow(std::string_view path, std::string_view folder);
    // True when path is one of the folders or lies below one (folders without a trailing "/",
    // but "/" itself).
    static bool IsAtOrBelowOneOf(const std::set<std::string>& folders, std::string_view path);

    // Appends the record's image line, without the line feed (and without the item information
    // unless bWithInfo: a record then keeps only the index's own fields, its identity and the
    // size beside it, CDirChangeItemIdentity, where it has them).
    void AppendLine(std::string& out, bool bWithInfo = true) const;
    // Reads an image line (line feed cut). False for a malformed line (not of the form, or a path
    // that is not canonical or not encoded as written), with what is wrong in *ppszWhy when
    // given; the record is then unspecified.
    bool ParseLine(std::string_view line, const char** ppszWhy = nullptr);
    // Reads only the path of an image line (for searches); false for a malformed line.
    static bool ParsePath(std::string_view line, std::string& path, const char** ppszWhy = nullptr);
    // The same for a line of an image whose every line was checked when it was loaded
    // (CPathCacheSortedFile::OpenImage): its form only, not again its path's encoding and
    // canonical form. False when it is not of the form.
    bool ParseCheckedLine(std::string_view line);
    static bool ParseCheckedPath(std::string_view line, std::string& path);

    // Run records: the size field that leads each, and the smallest body behind it.
    static constexpr size_t kRunSizeBytes = 4;
    static constexpr size_t kRunMinBody = 8 + 1 + 4;
    // Appends the record in the run form (size field included).
    void AppendRunRecord(std::string& out) const;
    static void AppendRunRecord(std::string& out, uint64_t seq, char kind, std::string_view path,
                                std::string_view info);
    // The parts of a run record this process wrote itself (in memory, never read from a file),
    // from its size field on; unchecked.
    static size_t RunRecordSize(const char* pRecord);
    static uint64_t RunRecordSeq(const char* pRecord);
    static std::string_view RunRecordPathOf(const char* pRecord);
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
