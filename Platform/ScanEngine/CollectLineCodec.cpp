#include "Platform/ScanEngine/CollectLineCodec.h"

#include "Base/FXString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
const char kHex[] = "0123456789ABCDEF";

// 1 for the bytes encoded wherever they stand: "%", "|", the control bytes and 0x7F.
struct SEscapeTable
{
    unsigned char always[256];
    constexpr SEscapeTable() : always()
    {
        for (int c = 0; c < 256; ++c)
            always[c] = (c == '%' || c == '|' || c < 0x20 || c == 0x7F) ? 1 : 0;
    }
};
constexpr SEscapeTable kTable;

inline bool EscapedFirst(unsigned char c) { return kTable.always[c] || c == '?' || c == '*' || c == '#' || c == ' '; }

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Non-zero when one of the eight bytes of w is below 0x20 or equal to "%", "|" or 0x7F. Each test
// is exact for "some byte matches" (a borrow only ever reaches bytes above a true match).
inline uint64_t WordNeedsEscaping(uint64_t w)
{
    const uint64_t below = (w - kOnes * 0x20) & ~w;
    const uint64_t percent = w ^ (kOnes * '%');
    const uint64_t bar = w ^ (kOnes * '|');
    const uint64_t del = w ^ (kOnes * 0x7F);
    return (below | ((percent - kOnes) & ~percent) | ((bar - kOnes) & ~bar) | ((del - kOnes) & ~del)) & kHighs;
}

// Index of the first byte at or after i that is encoded wherever it stands, or n. Sixteen bytes
// at a time where the processor has the vector instructions, then eight, then one.
inline size_t NextAlwaysEscaped(const unsigned char* p, size_t i, size_t n)
{
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x1F);
    const __m128i percent = _mm_set1_epi8('%');
    const __m128i bar = _mm_set1_epi8('|');
    const __m128i del = _mm_set1_epi8(0x7F);
    while (i + 16 <= n)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // A byte of 0x1F or less is its own minimum with 0x1F (unsigned).
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, low), v), _mm_cmpeq_epi8(v, percent)),
                                          _mm_or_si128(_mm_cmpeq_epi8(v, bar), _mm_cmpeq_epi8(v, del)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return i + size_t(__builtin_ctz(unsigned(mask)));
        i += 16;
    }
#endif
    while (i + 8 <= n)
    {
        uint64_t w;
        memcpy(&w, p + i, 8);
        if (WordNeedsEscaping(w))
            break;
        i += 8;
    }
    while (i < n && !kTable.always[p[i]])
        ++i;
    return i;
}

// Whether any of the n bytes is encoded wherever it stands. Sixteen bytes at a time where the
// processor has the vector instructions, the last window ending at the text's end (it may overlap
// the one before it); shorter texts byte by byte.
inline bool AnyAlwaysEscaped(const unsigned char* p, size_t n)
{
#if defined(__SSE2__)
    if (n >= 16)
    {
        const __m128i low = _mm_set1_epi8(0x1F);
        const __m128i percent = _mm_set1_epi8('%');
        const __m128i bar = _mm_set1_epi8('|');
        const __m128i del = _mm_set1_epi8(0x7F);
        for (size_t i = 0;; i = std::min(i + 16, n - 16))
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, low), v), _mm_cmpeq_epi8(v, percent)),
                                              _mm_or_si128(_mm_cmpeq_epi8(v, bar), _mm_cmpeq_epi8(v, del)));
            if (_mm_movemask_epi8(hits) != 0)
                return true;
            if (i + 16 == n)
                return false;
        }
    }
#endif
    return NextAlwaysEscaped(p, 0, n) != n;
}

inline void AppendEscaped(std::string& out, unsigned char c)
{
    const char text[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(text, 3);
}
} // namespace

const char CCollectLineCodec::kOrdinaryStart[4] = "*??";
const char CCollectLineCodec::kAdHocStart[4] = "*?O";
const char CCollectLineCodec::kExtentQualified[] = "%EXTENTQ%";
const char CCollectLineCodec::kFlagsEnd[] = "%QDFLAGSEND%";
const char CCollectLineCodec::kExtent[] = "%EXTENT%";
const char CCollectLineCodec::kContainer[] = "%CONTAINER%";
const char CCollectLineCodec::kContentPushTag[] = "ContentPush";
const char CCollectLineCodec::kMigrationAssistantTag[] = "MigrationAssistant";

// Copies the runs of plain bytes whole; only the bytes that are encoded are handled one by one.
void CCollectLineCodec::Escape(std::string_view name, std::string& out)
{
    const size_t n = name.size();
    if (n == 0)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.data());
    out.reserve(out.size() + n + 8);
    size_t i = 0;
    if (EscapedFirst(p[0]))
    {
        AppendEscaped(out, p[0]);
        i = 1;
    }
    // A last byte that is a blank is encoded too (unless it was the first and is done already).
    const size_t end = (i < n && p[n - 1] == ' ') ? n - 1 : n;
    while (i < end)
    {
        const size_t stop = NextAlwaysEscaped(p, i, end);
        out.append(name.data() + i, stop - i);
        if (stop == end)
            break;
        AppendEscaped(out, p[stop]);
        i = stop + 1;
    }
    if (end < n)
        AppendEscaped(out, p[n - 1]);
}

void CCollectLineCodec::Decode(std::string_view text, std::string& out)
{
    const size_t n = text.size();
    out.reserve(out.size() + n);
    size_t i = 0;
    while (i < n)
    {
        const void* hit = memchr(text.data() + i, '%', n - i);
        const size_t percent = hit ? size_t(static_cast<const char*>(hit) - text.data()) : n;
        out.append(text.data() + i, percent - i);
        if (percent == n)
            break;
        int hi = percent + 2 < n ? FXString::HexDigitValue(text[percent + 1]) : -1;
        int lo = hi >= 0 ? FXString::HexDigitValue(text[percent + 2]) : -1;
        if (hi >= 0 && lo >= 0)
        {
            out.push_back(static_cast<char>((hi << 4) | lo));
            i = percent + 3;
        }
        else
        {
            out.push_back('%');
            i = percent + 1;
        }
    }
}

bool CCollectLineCodec::DecodeExact(std::string_view text, std::string& out)
{
    out.clear();
    const size_t n = text.size();
    if (n == 0)
        return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    // The common text holds nothing Escape would encode: it is its own decoding and encoding.
    if (!EscapedFirst(p[0]) && p[n - 1] != ' ' && !AnyAlwaysEscaped(p, n))
    {
        out.assign(text.data(), n);
        return true;
    }
    Decode(text, out);
    thread_local std::string t_encoded;
    t_encoded.clear();
    Escape(out, t_encoded);
    return t_encoded == text;
}

void CCollectLineCodec::AppendItemLine(std::string& out, const char startCharacters[3], std::string_view sourcePath,
                                       bool hasSize, uint64_t size)
{
    AppendItemLine(out, startCharacters, sourcePath, std::string_view(), hasSize, size);
}

void CCollectLineCodec::AppendItemLine(std::string& out, const char startCharacters[3], std::string_view sourcePath,
                                       std::string_view optionFields, bool hasSize, uint64_t size)
{
    out.append(startCharacters, 3);
    Escape(sourcePath, out);
    out.append(optionFields);
    if (hasSize)
    {
        out.push_back('|');
        char digits[24];
        size_t k = 0;
        do
        {
            digits[k++] = static_cast<char>('0' + size % 10);
            size /= 10;
        } while (size);
        while (k)
            out.push_back(digits[--k]);
    }
}

void CCollectLineCodec::AppendExtentQualifiedLine(std::string& out, const char startCharacters[3],
                                                  std::string_view sourcePath, uint64_t ullDevice, uint64_t ullInode,
                                                  uint64_t ullWriteTime, uint64_t ullFileSize, uint64_t ullExtentSize,
                                                  std::string_view optionFields)
{
    out.append(kExtentQualified);
    out.append(startCharacters, 3);
    out.append(kFlagsEnd);
    Escape(sourcePath, out);
    char numbers[128];
    int n = snprintf(numbers, sizeof(numbers), ":%llu:%llu:%llu:%llu:%llu", (unsigned long long)ullDevice,
                     (unsigned long long)ullInode, (unsigned long long)ullWriteTime, (unsigned long long)ullFileSize,
                     (unsigned long long)ullExtentSize);
    out.append(numbers, size_t(n));
    out.append(optionFields);
    n = snprintf(numbers, sizeof(numbers), "|%llu", (unsigned long long)ullFileSize);
    out.append(numbers, size_t(n));
}

void CCollectLineCodec::AppendOptionField(std::string& out, std::string_view tag, std::string_view value)
{
    out.append("|<").append(tag).push_back('>');
    Escape(value, out);
}

bool CCollectLineCodec::IsOptionFieldAt(std::string_view line, size_t bar)
{
    return bar + 1 < line.size() && line[bar] == '|' && line[bar + 1] == '<' &&
           line.find('>', bar + 2) != std::string_view::npos;
}

size_t CCollectLineCodec::OptionFieldsStart(std::string_view line, size_t end)
{
    // Option fields are taken from the right, so a line without any keeps its old reading.
    for (;;)
    {
        const size_t bar = line.rfind('|', end == 0 ? 0 : end - 1);
        if (bar == std::string_view::npos || end == 0 || !IsOptionFieldAt(line, bar) || line.find('>', bar + 2) >= end)
            return end;
        end = bar;
    }
}

namespace
{

// Where the size field starts ("|" position), npos when the line has none.
size_t SizeBar(std::string_view line)
{
    const size_t bar = line.rfind('|');
    if (bar == std::string_view::npos || CCollectLineCodec::IsOptionFieldAt(line, bar))
        return std::string_view::npos;
    return bar;
}
}  // namespace

bool CCollectLineCodec::FindOptionField(std::string_view line, std::string_view tag, std::string& value)
{
    size_t end = SizeBar(line);
    if (end == std::string_view::npos)
        end = line.size();
    const size_t start = OptionFieldsStart(line, end);
    std::string_view fields = line.substr(start, end - start);
    for (size_t bar = 0; bar < fields.size();)
    {
        const size_t close = fields.find('>', bar);
        size_t next = fields.find('|', close);
        if (next == std::string_view::npos)
            next = fields.size();
        if (fields.substr(bar + 2, close - bar - 2) == tag)
        {
            value.clear();
            Decode(fields.substr(close + 1, next - close - 1), value);
            return true;
        }
        bar = next;
    }
    return false;
}

uint64_t CCollectLineCodec::SizeOfLine(std::string_view line)
{
    size_t bar = SizeBar(line);
    if (bar == std::string_view::npos)
        return 0;
    size_t i = bar + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    uint64_t size = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        size = size * 10 + uint64_t(line[i] - '0');
    return size;
}

bool CCollectLineCodec::ParseItemLine(std::string_view line, std::string& startCharacters, std::string& path,
                                      bool& hasSize, uint64_t& size)
{
    if (line.size() < 3)
        return false;
    startCharacters.assign(line.data(), 3);
    std::string_view rest = line.substr(3);
    const size_t bar = SizeBar(rest);
    hasSize = bar != std::string_view::npos;
    size = hasSize ? SizeOfLine(rest) : 0;
    path.clear();
    Decode(rest.substr(0, OptionFieldsStart(rest, hasSize ? bar : rest.size())), path);
    return true;
}

std::string escapeFileName(const std::string& name)
{
    std::string out;
    CCollectLineCodec::Escape(name, out);
    return out;
}

void escapeFileName(const std::string& name, std::string& out)
{
    out.clear();
    CCollectLineCodec::Escape(name, out);
}

std::string decodeFileName(const std::string& text)
{
    std::string out;
    CCollectLineCodec::Decode(text, out);
    return out;
}

void decodeFileName(const std::string& text, std::string& out)
{
    out.clear();
    CCollectLineCodec::Decode(text, out);
}
