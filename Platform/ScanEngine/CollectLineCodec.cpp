#include "Platform/ScanEngine/CollectLineCodec.h"

#include "Base/FXString.h"

namespace
{
const char kHex[] = "0123456789ABCDEF";

inline bool AlwaysEscaped(unsigned char c) { return c == '%' || c == '|' || c < 0x20 || c == 0x7F; }
inline bool EscapedFirst(unsigned char c) { return c == '?' || c == '*' || c == '#' || c == ' '; }
} // namespace

const char CCollectLineCodec::kOrdinaryStart[4] = "*??";

void CCollectLineCodec::Escape(std::string_view name, std::string& out)
{
    const size_t n = name.size();
    out.reserve(out.size() + n + 8);
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool escape = AlwaysEscaped(c) || (i == 0 && EscapedFirst(c)) || (i + 1 == n && c == ' ');
        if (!escape)
        {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
}

void CCollectLineCodec::Decode(std::string_view text, std::string& out)
{
    const size_t n = text.size();
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i)
    {
        char c = text[i];
        if (c == '%' && i + 2 < n)
        {
            int hi = FXString::HexDigitValue(text[i + 1]);
            int lo = FXString::HexDigitValue(text[i + 2]);
            if (hi >= 0 && lo >= 0)
            {
                out.push_back(static_cast<char>((hi << 4) | lo));
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
}

void CCollectLineCodec::AppendItemLine(std::string& out, const char startCharacters[3], std::string_view sourcePath,
                                       bool hasSize, uint64_t size)
{
    out.append(startCharacters, 3);
    Escape(sourcePath, out);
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

uint64_t CCollectLineCodec::SizeOfLine(std::string_view line)
{
    size_t bar = line.rfind('|');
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
    size_t bar = rest.rfind('|');
    hasSize = bar != std::string_view::npos;
    size = hasSize ? SizeOfLine(rest) : 0;
    path.clear();
    Decode(hasSize ? rest.substr(0, bar) : rest, path);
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
