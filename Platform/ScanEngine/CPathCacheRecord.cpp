#include "Platform/ScanEngine/CPathCacheRecord.h"

#include <algorithm>
#include <cstring>

#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
// Byte rank in the index's order: "/" below everything else.
inline unsigned Rank(unsigned char c) { return c == '/' ? 0u : unsigned(c) + 1u; }

// Splits the part of a line after an optional sequence number: kind, encoded path, info.
bool SplitLine(std::string_view line, bool bWithSeq, uint64_t& seq, char& kind, std::string_view& encoded,
               std::string_view& info)
{
    size_t pos = 0;
    seq = 0;
    if (bWithSeq)
    {
        if (pos == line.size() || line[pos] < '0' || line[pos] > '9')
            return false;
        while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9')
        {
            const uint64_t digit = uint64_t(line[pos] - '0');
            if (seq > (UINT64_MAX - digit) / 10)
                return false;
            seq = seq * 10 + digit;
            ++pos;
        }
        if (pos == line.size() || line[pos] != '|')
            return false;
        ++pos;
    }
    if (line.size() < pos + 3 || line[pos + 1] != '|')
        return false;
    kind = line[pos];
    if (kind != CPathCacheRecord::kFolder && kind != CPathCacheRecord::kItem)
        return false;
    pos += 2;
    const size_t bar = line.find('|', pos);
    const size_t end = bar == std::string_view::npos ? line.size() : bar;
    if (end == pos)
        return false;
    encoded = line.substr(pos, end - pos);
    info = line.substr(end);
    return true;
}
} // namespace

int CPathCacheRecord::ComparePaths(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    // Paths of one folder share long beginnings: skip them eight bytes at a time.
    size_t i = 0;
    while (i + 8 <= n)
    {
        uint64_t x;
        uint64_t y;
        memcpy(&x, a.data() + i, 8);
        memcpy(&y, b.data() + i, 8);
        if (x != y)
            break;
        i += 8;
    }
    while (i < n && a[i] == b[i])
        ++i;
    if (i == n)
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    const unsigned ra = Rank(static_cast<unsigned char>(a[i]));
    const unsigned rb = Rank(static_cast<unsigned char>(b[i]));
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

void CPathCacheRecord::AppendLine(std::string& out, bool bWithSeq) const
{
    if (bWithSeq)
    {
        char digits[24];
        size_t k = 0;
        uint64_t value = seq;
        do
        {
            digits[k++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        while (k)
            out.push_back(digits[--k]);
        out.push_back('|');
    }
    out.push_back(kind);
    out.push_back('|');
    CCollectLineCodec::Escape(path, out);
    out.append(info);
}

bool CPathCacheRecord::ParseLine(std::string_view line, bool bWithSeq)
{
    std::string_view encoded;
    std::string_view text;
    if (!SplitLine(line, bWithSeq, seq, kind, encoded, text))
        return false;
    path.clear();
    CCollectLineCodec::Decode(encoded, path);
    info.assign(text.data(), text.size());
    return true;
}

bool CPathCacheRecord::ParsePath(std::string_view line, bool bWithSeq, std::string& path)
{
    uint64_t seq = 0;
    char kind = 0;
    std::string_view encoded;
    std::string_view text;
    if (!SplitLine(line, bWithSeq, seq, kind, encoded, text))
        return false;
    path.clear();
    CCollectLineCodec::Decode(encoded, path);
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
