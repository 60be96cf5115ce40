#pragma once
#include <cstddef>
#include <string>

#include "Base/CAutoMemory.h"

// A byte string in a heap buffer. c_str() is never null ("" when empty).
class CZuString
{
public:
    CZuString() : m_length(0) {}
    CZuString(const char* text);
    CZuString(const char* text, size_t length);
    CZuString(const std::string& text);
    CZuString(const CZuString& other);
    CZuString& operator=(const CZuString& other);
    CZuString& operator=(const char* text);
    CZuString& operator=(const std::string& text);
    ~CZuString() {}

    const char* c_str() const;
    operator const char*() const { return c_str(); }
    size_t length() const { return m_length; }
    bool empty() const { return m_length == 0; }
    std::string ToString() const { return std::string(c_str(), m_length); }

    // Replaces or extends the contents; false (contents unchanged) when memory is short.
    bool Assign(const char* text, size_t length);
    bool Append(const char* text, size_t length);
    bool Append(const std::string& text) { return Append(text.data(), text.size()); }
    void Clear();

    bool operator==(const CZuString& other) const;
    bool operator!=(const CZuString& other) const { return !(*this == other); }

private:
    CAutoMemory<char> m_buffer;  // holds the characters and a terminating zero
    size_t m_length;
};
