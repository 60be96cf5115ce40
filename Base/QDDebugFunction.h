#pragma once
#include <string>

// Scoped trace of a verbose function: logs "Entering" (with an optional printf-style text) when
// built and "Leaving" when destroyed, at the given level, under the given function name. When
// the level is off nothing is formatted and the exit line is not written either.
class QDDebugFunction
{
public:
    QDDebugFunction(int level, const char* functionName);
    QDDebugFunction(int level, const char* functionName, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    ~QDDebugFunction();

    QDDebugFunction(const QDDebugFunction&) = delete;
    QDDebugFunction& operator=(const QDDebugFunction&) = delete;

private:
    void Enter(const std::string& text);

    int m_level;
    bool m_active;
    std::string m_function;
};
