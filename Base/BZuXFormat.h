#pragma once
#include <cstdint>

// How CZuXDocument writes a document out. Only the low 8 bits of the flag set are used.
//   FORMAT_PRETTY          line breaks and two-space indentation between elements
//   FORMAT_NEWLINE_AT_END  one "\n" after the document
//   FORMAT_NO_DECLARATION  no "<?xml ...?>" line (a document holding characters that only
//                          XML 1.1 can carry always gets its 1.1 declaration)
//   FORMAT_SHORT_EMPTY     empty elements as "<a/>" instead of "<a></a>"
class BZuXFormat
{
public:
    enum FORMAT_FLAGS
    {
        FORMAT_DEFAULT = 0,
        FORMAT_PRETTY = 1,
        FORMAT_NEWLINE_AT_END = 2,
        FORMAT_NO_DECLARATION = 4,
        FORMAT_SHORT_EMPTY = 8
    };

    BZuXFormat(FORMAT_FLAGS flags = FORMAT_DEFAULT) : m_flags(uint32_t(flags) & 0xFFu) {}
    ~BZuXFormat() {}

    uint32_t GetFlags() const { return m_flags; }
    bool Has(FORMAT_FLAGS flag) const { return (m_flags & uint32_t(flag)) != 0; }

private:
    uint32_t m_flags;
};

inline BZuXFormat::FORMAT_FLAGS operator|(BZuXFormat::FORMAT_FLAGS a, BZuXFormat::FORMAT_FLAGS b)
{
    return BZuXFormat::FORMAT_FLAGS((uint32_t(a) | uint32_t(b)) & 0xFFu);
}
