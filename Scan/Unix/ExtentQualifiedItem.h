#pragma once
#include <cstdint>
#include <string>

// The parsed content of one extent-qualified collect line ("%EXTENTQ%" ...): the text between
// the marker and the five trailing numbers (flags text, "%QDFLAGSEND%", encoded path), the three
// numbers the collect writer put first (copied unchanged into the extent lines and the container
// text), the file size and the extent size, and the line's option fields (copied unchanged into
// every extent line).
struct ExtentQualifiedItem
{
    std::string m_strText;
    std::string m_strOptionFields;
    uint64_t m_ullFirst = 0;
    uint64_t m_ullSecond = 0;
    uint64_t m_ullThird = 0;
    uint64_t m_ullFileSize = 0;
    uint64_t m_ullExtentSize = 0;
};
