#pragma once
#include <string>

// Sets or unsets an environment variable for the programs the test runs; restores it at the end.
class CScopedVariable
{
public:
    explicit CScopedVariable(const char* name);
    ~CScopedVariable();
    void Set(const std::string& value);
    void Unset();

private:
    const char* m_name;
    bool m_had = false;
    std::string m_value;

    CScopedVariable(const CScopedVariable&) = delete;
    CScopedVariable& operator=(const CScopedVariable&) = delete;
};
