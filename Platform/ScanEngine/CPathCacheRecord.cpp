#include "Platform/ScanEngine/CPathCacheRecord.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/ScanEngine/CDirChangeItemIdentity.h"
#include "Platform/ScanEngine/CDirChangeUnseenMark.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
const char kNotARecord[] = "it is not of the form <kind>|<path><fields>";
const char kNotEncodedAsWritten[] = "its path is not encoded as the agent writes names";
const char kZeroByte[] = "its path holds a zero byte";
const char kNotCanonical[] = "its path is not absolute and canonical";

// Splits an image line: kind, encoded path, info.
bool SplitLine(std::string_view line, char& kind, std::string_view& encoded, std::string_view& info)
{
    if (line.size() < 3 || line[1] != '|')
        return false;
    kind = line[0];
    if (kind != CPathCacheRecord::kFolder && kind != CPathCacheRecord::kItem)
        return false;
    const size_t bar = line.find('|', 2);
    const size_t end = bar == std::string_view::npos ? line.size() : bar;
    if (end == 2)
        return false;
    encoded = line.substr(2, end - 2);
    info = line.substr(end);
    return true;
}

// Whether the component that starts after the "/" at slash is "." or "..".
inline bool IsDotComponent(const char* data, size_t n, size_t slash)
{
    const size_t next = slash + 2;  // the byte after the "."
    return next == n || data[next] == '/' || (data[next] == '.' && (next + 1 == n || data[next + 1] == '/'));
}

// Absolute, no empty, "." or ".." component, no "/" at the end (but for the root); the zero byte
// is checked apart. One pass: sixteen bytes at a time where the processor has the vector
// instructions, a "/" followed by "/" is damage and one followed by "." is looked at closer (a
// name like ".profile" is fine).
bool HasCanonicalForm(std::string_view path)
{
    const size_t n = path.size();
    if (n == 0 || path[0] != '/')
        return false;
    if (n == 1)
        return true;
    if (path[n - 1] == '/')
        return false;
    const char* data = path.data();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i dot = _mm_set1_epi8('.');
    // Each byte and the one after it; the last byte is never a "/" here. The last window ends at
    // the path's end and may overlap the one before it (a byte looked at twice is no harm).
    if (n >= 17)
    {
        while (true)
        {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
            const __m128i isSlash = _mm_cmpeq_epi8(here, slash);
            if (_mm_movemask_epi8(_mm_and_si128(isSlash, _mm_cmpeq_epi8(after, slash))) != 0)
                return false;
            int dotted = _mm_movemask_epi8(_mm_and_si128(isSlash, _mm_cmpeq_epi8(after, dot)));
            while (dotted != 0)
            {
                if (IsDotComponent(data, n, i + size_t(__builtin_ctz(unsigned(dotted)))))
                    return false;
                dotted &= dotted - 1;
            }
            if (i + 17 == n)
                return true;
            i = std::min(i + 16, n - 17);
        }
    }
#endif
    for (; i + 1 < n; ++i)
    {
        if (data[i] != '/')
            continue;
        if (data[i + 1] == '/' || (data[i + 1] == '.' && IsDotComponent(data, n, i)))
            return false;
    }
    return true;
}

// Decodes the path of a checked image line: most paths hold no encoded byte at all.
void DecodeChecked(std::string_view encoded, std::string& path)
{
    if (!memchr(encoded.data(), '%', encoded.size()))
    {
        path.assign(encoded.data(), encoded.size());
        return;
    }
    path.clear();
    CCollectLineCodec::Decode(encoded, path);
}

// Decodes the path of an image line and checks it; on failure the reason.
bool ReadPath(std::string_view encoded, std::string& path, const char** ppszWhy)
{
    const char* pszWhy = nullptr;
    if (!CCollectLineCodec::DecodeExact(encoded, path))
        pszWhy = kNotEncodedAsWritten;
    // Only an encoded byte ("%00") can give a zero byte: a raw one is refused by the decoding, and
    // a path that decoded to as many bytes as its text had no encoded byte.
    else
        pszWhy = CPathCacheRecord::PathProblem(path, path.size() != encoded.size());
    if (pszWhy && ppszWhy)
        *ppszWhy = pszWhy;
    return !pszWhy;
}
} // namespace

bool CPathCacheRecord::IsCanonicalPath(std::string_view path)
{
    return !PathProblem(path);
}

const char* CPathCacheRecord::PathProblem(std::string_view path, bool bMayHoldZero)
{
    if (bMayHoldZero && memchr(path.data(), 0, path.size()))
        return kZeroByte;
    if (!HasCanonicalForm(path))
        return kNotCanonical;
    return nullptr;
}

int CPathCacheRecord::ComparePaths(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    // Paths of one folder share long beginnings: skip them eight bytes at a time; the first
    // different byte of a word is found from the lowest set bit of the difference (the words
    // are loaded in the machine's order, little-endian here).
    size_t i = 0;
    while (i + 8 <= n)
    {
        uint64_t x;
        uint64_t y;
        memcpy(&x, a.data() + i, 8);
        memcpy(&y, b.data() + i, 8);
        if (x != y)
        {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            i += size_t(__builtin_ctzll(x ^ y)) / 8;
#endif
            break;
        }
        i += 8;
    }
    while (i < n && a[i] == b[i])
        ++i;
    if (i == n)
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    const unsigned ra = ByteRank(static_cast<unsigned char>(a[i]));
    const unsigned rb = ByteRank(static_cast<unsigned char>(b[i]));
    return ra < rb ? -1 : 1;
}

bool CPathCacheRecord::IsBelow(std::string_view path, std::string_view folder)
{
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    // "/" holds everything; otherwise the folder's name must end where the path has a "/".
    return folder.back() == '/' || path[folder.size()] == '/';
}

bool CPathCacheRecord::IsAtOrBelow(std::string_view path, std::string_view folder)
{
    return path == folder || IsBelow(path, folder);
}

bool CPathCacheRecord::IsAtOrBelowOneOf(const std::set<std::string>& folders, std::string_view path)
{
    if (folders.empty())
        return false;
    std::string prefix(path);
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    while (true)
    {
        if (folders.count(prefix))
            return true;
        const size_t slash = prefix.rfind('/');
        if (slash == std::string::npos || prefix == "/")
            return false;
        prefix.resize(slash == 0 ? 1 : slash);
    }
}

void CPathCacheRecord::AppendLine(std::string& out, bool bWithInfo) const
{
    out.push_back(kind);
    out.push_back('|');
    CCollectLineCodec::Escape(path, out);
    if (bWithInfo)
        out.append(info);
    else
    {
        CDirChangeItemIdentity::AppendFieldsOf(info, out);
        CDirChangeUnseenMark::AppendFieldOf(info, out);
    }
}

bool CPathCacheRecord::ParseLine(std::string_view line, const char** ppszWhy)
{
    std::string_view encoded;
    std::string_view text;
    seq = 0;
    if (!SplitLine(line, kind, encoded, text))
    {
        if (ppszWhy)
            *ppszWhy = kNotARecord;
        return false;
    }
    if (!ReadPath(encoded, path, ppszWhy))
        return false;
    info.assign(text.data(), text.size());
    return true;
}

bool CPathCacheRecord::ParsePath(std::string_view line, std::string& path, const char** ppszWhy)
{
    char kind = 0;
    std::string_view encoded;
    std::string_view text;
    if (!SplitLine(line, kind, encoded, text))
    {
        if (ppszWhy)
            *ppszWhy = kNotARecord;
        return false;
    }
    return ReadPath(encoded, path, ppszWhy);
}

bool CPathCacheRecord::ParseCheckedLine(std::string_view line)
{
    std::string_view encoded;
    std::string_view text;
    seq = 0;
    if (!SplitLine(line, kind, encoded, text))
        return false;
    DecodeChecked(encoded, path);
    info.assign(text.data(), text.size());
    return true;
}

bool CPathCacheRecord::ParseCheckedPath(std::string_view line, std::string& path)
{
    char kind = 0;
    std::string_view encoded;
    std::string_view text;
    if (!SplitLine(line, kind, encoded, text))
        return false;
    DecodeChecked(encoded, path);
    return true;
}

void CPathCacheRecord::AppendRunRecord(std::string& out) const
{
    AppendRunRecord(out, seq, kind, path, info);
}

void CPathCacheRecord::AppendRunRecord(std::string& out, uint64_t seq, char kind, std::string_view path,
                                       std::string_view info)
{
    const uint32_t pathSize = uint32_t(path.size());
    const uint32_t bodySize = uint32_t(kRunMinBody + path.size() + info.size());
    char header[kRunSizeBytes + kRunMinBody];
    memcpy(header, &bodySize, 4);
    memcpy(header + 4, &seq, 8);
    header[12] = kind;
    memcpy(header + 13, &pathSize, 4);
    out.append(header, sizeof(header));
    out.append(path.data(), path.size());
    out.append(info.data(), info.size());
}

size_t CPathCacheRecord::RunRecordSize(const char* pRecord)
{
    uint32_t bodySize = 0;
    memcpy(&bodySize, pRecord, sizeof(bodySize));
    return kRunSizeBytes + bodySize;
}

uint64_t CPathCacheRecord::RunRecordSeq(const char* pRecord)
{
    uint64_t seq = 0;
    memcpy(&seq, pRecord + kRunSizeBytes, sizeof(seq));
    return seq;
}

std::string_view CPathCacheRecord::RunRecordPathOf(const char* pRecord)
{
    uint32_t pathSize = 0;
    memcpy(&pathSize, pRecord + kRunSizeBytes + 9, sizeof(pathSize));
    return std::string_view(pRecord + kRunSizeBytes + kRunMinBody, pathSize);
}

bool CPathCacheRecord::RunRecordPath(std::string_view body, std::string_view& pathView)
{
    if (body.size() < kRunMinBody)
        return false;
    uint32_t pathSize = 0;
    memcpy(&pathSize, body.data() + 9, 4);
    if (pathSize == 0 || pathSize > body.size() - kRunMinBody ||
        (body[8] != kFolder && body[8] != kItem))
        return false;
    pathView = body.substr(kRunMinBody, pathSize);
    return true;
}

bool CPathCacheRecord::ParseRunRecord(std::string_view body)
{
    std::string_view pathView;
    if (!RunRecordPath(body, pathView))
        return false;
    memcpy(&seq, body.data(), 8);
    kind = body[8];
    path.assign(pathView.data(), pathView.size());
    const size_t infoStart = kRunMinBody + pathView.size();
    info.assign(body.data() + infoStart, body.size() - infoStart);
    return true;
}

std::vector<std::string> CPathCacheRecord::SplitFields(std::string_view info)
{
    std::vector<std::string> fields;
    if (info.empty())
        return fields;
    size_t pos = info[0] == '|' ? 1 : 0;
    while (true)
    {
        const size_t bar = info.find('|', pos);
        if (bar == std::string_view::npos)
        {
            fields.emplace_back(info.substr(pos));
            break;
        }
        fields.emplace_back(info.substr(pos, bar - pos));
        pos = bar + 1;
    }
    return fields;
}
