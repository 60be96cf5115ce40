#pragma once
#include <unistd.h>

inline bool _dac_is_valid_handle(int handle)
{
    return handle >= 0;
}

// Owns one file descriptor (-1 = none) and closes it when destroyed or reset. Not copyable;
// moving hands the descriptor over and leaves the source empty.
class auto_handle
{
public:
    auto_handle() : m_handle(-1) {}
    explicit auto_handle(int handle) : m_handle(handle) {}
    auto_handle(auto_handle&& other) noexcept : m_handle(other.m_handle) { other.m_handle = -1; }
    auto_handle& operator=(auto_handle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~auto_handle() { reset(-1); }

    int get() const { return m_handle; }
    bool is_valid() const { return _dac_is_valid_handle(m_handle); }

    // Closes the held descriptor (unless it is the new one), then holds the new one.
    void reset(int handle = -1)
    {
        if (handle != m_handle && _dac_is_valid_handle(m_handle))
            ::close(m_handle);
        m_handle = handle;
    }
    // Closes the held descriptor and answers close's result (0 when nothing is held).
    int close()
    {
        int result = 0;
        if (_dac_is_valid_handle(m_handle))
            result = ::close(m_handle);
        m_handle = -1;
        return result;
    }
    int release()
    {
        int handle = m_handle;
        m_handle = -1;
        return handle;
    }
    // Stores a descriptor without closing the held one.
    void __set(int handle) { m_handle = handle; }

private:
    auto_handle(const auto_handle&) = delete;
    auto_handle& operator=(const auto_handle&) = delete;

    int m_handle;
};
