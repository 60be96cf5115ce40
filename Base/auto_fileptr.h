#pragma once
#include <cstdio>

inline bool _dac_is_valid_fileptr(FILE* file)
{
    return file != nullptr;
}

// Owns one stream file and closes it when destroyed or reset. Not copyable.
class auto_fileptr
{
public:
    auto_fileptr() : m_file(nullptr) {}
    explicit auto_fileptr(FILE* file) : m_file(file) {}
    ~auto_fileptr() { reset(nullptr); }

    FILE* get() const { return m_file; }
    bool is_valid() const { return _dac_is_valid_fileptr(m_file); }

    // Closes the held file (unless it is the new one), then holds the new one.
    auto_fileptr& reset(FILE* file)
    {
        if (file != m_file && _dac_is_valid_fileptr(m_file))
            fclose(m_file);
        m_file = file;
        return *this;
    }
    auto_fileptr& reset() { return reset(nullptr); }

    // Closes the held file and answers fclose's result (0 when the data reached the system), or 0
    // when nothing is held. Writers check it.
    int close()
    {
        int result = 0;
        if (_dac_is_valid_fileptr(m_file))
            result = fclose(m_file);
        m_file = nullptr;
        return result;
    }
    // Gives up ownership without closing.
    FILE* release()
    {
        FILE* file = m_file;
        m_file = nullptr;
        return file;
    }
    // Stores a file without closing the held one.
    void __set(FILE* file) { m_file = file; }

private:
    auto_fileptr(const auto_fileptr&) = delete;
    auto_fileptr& operator=(const auto_fileptr&) = delete;

    FILE* m_file;
};
