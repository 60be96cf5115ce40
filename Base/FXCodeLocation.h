#pragma once
#include <cstdint>

// Where an error frame was pushed: source file, full function signature and line.
// The texts are literals and are never copied or freed.
class FXCodeLocation
{
public:
    FXCodeLocation() : m_file(nullptr), m_function(nullptr), m_line(0) {}
    FXCodeLocation(const char* file, const char* function, int32_t line)
        : m_file(file), m_function(function), m_line(line) {}
    ~FXCodeLocation() {}

    const char* GetFile() const { return m_file; }
    const char* GetFunction() const { return m_function; }
    int32_t GetLine() const { return m_line; }

private:
    const char* m_file;
    const char* m_function;
    int32_t m_line;
};

// The code location of the current statement.
#define FXLOC FXCodeLocation(__FILE__, __PRETTY_FUNCTION__, __LINE__)
