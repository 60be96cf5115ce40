#pragma once
#include <cstdint>
#include <string>
#include <type_traits>

// Casts of log-format arguments; each name gives the printf conversion the value is passed to.
namespace qdcast
{
// %s: the text, or "(null)" for a null pointer.
inline const char* s(const char* text)
{
    return text ? text : "(null)";
}
inline const char* s(const std::string& text)
{
    return text.c_str();
}

// %d
template <class T>
inline int d(T value)
{
    return static_cast<int>(value);
}
// %u
template <class T>
inline unsigned int u(T value)
{
    return static_cast<unsigned int>(value);
}
// %ld (an unsigned 16-bit value is zero-extended)
template <class T>
inline long ld(T value)
{
    return static_cast<long>(value);
}
// %lld
template <class T>
inline long long lld(T value)
{
    return static_cast<long long>(value);
}
// %llu: the same bits, zero-extended from the value's own width.
template <class T>
inline unsigned long long llu(T value)
{
    return static_cast<unsigned long long>(static_cast<typename std::make_unsigned<T>::type>(value));
}
// %lu: zero-extended from the value's own width (an int of -1 gives 4294967295).
template <class T>
inline unsigned long lu(T value)
{
    return static_cast<unsigned long>(static_cast<typename std::make_unsigned<T>::type>(value));
}
template <class T>
inline unsigned long toULong(T value)
{
    return static_cast<unsigned long>(static_cast<typename std::make_unsigned<T>::type>(value));
}
template <class T>
inline long long toLLong(T value)
{
    return static_cast<long long>(value);
}
template <class T>
inline long toLong(T value)
{
    return static_cast<long>(value);
}
// The low 32 bits as a signed int.
template <class T>
inline int toInt(T value)
{
    return static_cast<int>(static_cast<uint32_t>(value));
}
}  // namespace qdcast
