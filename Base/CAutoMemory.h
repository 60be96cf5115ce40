#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>

// A heap buffer of a number of bytes, freed when destroyed. Not copyable; movable.
template <class T>
class CAutoMemory
{
public:
    CAutoMemory() : m_ptr(nullptr), m_size(0) {}
    ~CAutoMemory() { Free(); }
    CAutoMemory(CAutoMemory&& other) noexcept : m_ptr(other.m_ptr), m_size(other.m_size)
    {
        other.m_ptr = nullptr;
        other.m_size = 0;
    }
    CAutoMemory& operator=(CAutoMemory&& other) noexcept
    {
        if (this != &other)
        {
            Free();
            m_ptr = other.m_ptr;
            m_size = other.m_size;
            other.m_ptr = nullptr;
            other.m_size = 0;
        }
        return *this;
    }

    // A buffer of this many bytes (contents undefined); false (and no buffer) when memory is short.
    bool Allocate(size_t bytes)
    {
        Free();
        if (bytes == 0)
            return true;
        m_ptr = static_cast<T*>(std::malloc(bytes));
        if (!m_ptr)
            return false;
        m_size = bytes;
        return true;
    }
    // Changes the size keeping the contents that fit; false (buffer unchanged) when memory is short.
    bool Reallocate(size_t bytes)
    {
        if (bytes == 0)
        {
            Free();
            return true;
        }
        void* ptr = std::realloc(m_ptr, bytes);
        if (!ptr)
            return false;
        m_ptr = static_cast<T*>(ptr);
        m_size = bytes;
        return true;
    }
    void Free()
    {
        std::free(m_ptr);
        m_ptr = nullptr;
        m_size = 0;
    }

    T* Ptr() { return m_size ? m_ptr : nullptr; }
    // The buffer, or null when its size is 0.
    const T* Ptr_const() const { return m_size ? m_ptr : nullptr; }
    size_t Size() const { return m_size; }

private:
    CAutoMemory(const CAutoMemory&) = delete;
    CAutoMemory& operator=(const CAutoMemory&) = delete;

    T* m_ptr;
    size_t m_size;
};
