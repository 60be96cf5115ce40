/*
 * Owns a byte string in a heap buffer. The constructors and assignment operators pass non-null
 * text to Assign, which fills a new buffer before giving up the old one, while Append grows the
 * buffer in place. Clear frees the buffer, and at length zero c_str answers from a static empty
 * string.
 */
#include "Base/CZuString.h"

#include <cstdint>
#include <cstring>

namespace
{
const char kEmpty[] = "";
}

CZuString::CZuString(const char* text) : m_length(0)
{
    if (text)
        Assign(text, strlen(text));
}

CZuString::CZuString(const char* text, size_t length) : m_length(0)
{
    if (text)
        Assign(text, length);
}

CZuString::CZuString(const std::string& text) : m_length(0)
{
    Assign(text.data(), text.size());
}

CZuString::CZuString(const CZuString& other) : m_length(0)
{
    Assign(other.c_str(), other.m_length);
}

CZuString& CZuString::operator=(const CZuString& other)
{
    if (this != &other)
        Assign(other.c_str(), other.m_length);
    return *this;
}

CZuString& CZuString::operator=(const char* text)
{
    if (text)
        Assign(text, strlen(text));
    else
        Clear();
    return *this;
}

CZuString& CZuString::operator=(const std::string& text)
{
    Assign(text.data(), text.size());
    return *this;
}

const char* CZuString::c_str() const
{
    if (m_length == 0)
        return kEmpty;
    const char* buffer = m_buffer.Ptr_const();
    return buffer ? buffer : kEmpty;
}

bool CZuString::Assign(const char* text, size_t length)
{
    if (length == 0)
    {
        Clear();
        return true;
    }
    CAutoMemory<char> buffer;
    // Room is needed for the terminating zero, and at SIZE_MAX adding one would wrap to a request
    // for 0 bytes.
    if (length == SIZE_MAX || !buffer.Allocate(length + 1))
        return false;
    memcpy(buffer.Ptr(), text, length);
    buffer.Ptr()[length] = '\0';
    // Taken over only after the copy, so text may point into the old buffer and a failed
    // allocation leaves the contents alone.
    m_buffer = std::move(buffer);
    m_length = length;
    return true;
}

bool CZuString::Append(const char* text, size_t length)
{
    if (length == 0)
        return true;
    const char* own = m_buffer.Ptr_const();
    if (own && text >= own && text < own + m_buffer.Size())
    {
        // Appending part of itself: the buffer may move while it grows.
        const std::string copy(text, length);
        return Append(copy.data(), copy.size());
    }
    // Compared by subtraction so that the sum cannot wrap; with 5 characters held, appending 3
    // asks for 9 bytes.
    if (length > SIZE_MAX - m_length - 1 || !m_buffer.Reallocate(m_length + length + 1))
        return false;
    memmove(m_buffer.Ptr() + m_length, text, length);
    m_length += length;
    m_buffer.Ptr()[m_length] = '\0';
    return true;
}

void CZuString::Clear()
{
    m_buffer.Free();
    m_length = 0;
}

bool CZuString::operator==(const CZuString& other) const
{
    return m_length == other.m_length && memcmp(c_str(), other.c_str(), m_length) == 0;
}
