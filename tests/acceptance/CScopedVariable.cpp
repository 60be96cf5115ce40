/*
 * Remembers at construction whether a variable was set, apart from its value, so that the
 * destructor restores an empty one as empty, not unset.
 */
#include "CScopedVariable.h"

#include <cstdlib>

CScopedVariable::CScopedVariable(const char* name) : m_name(name)
{
    if (const char* value = getenv(name))
    {
        m_had = true;
        m_value = value;
    }
}

CScopedVariable::~CScopedVariable()
{
    if (m_had)
        setenv(m_name, m_value.c_str(), 1);
    else
        unsetenv(m_name);
}

void CScopedVariable::Set(const std::string& value) { setenv(m_name, value.c_str(), 1); }

void CScopedVariable::Unset() { unsetenv(m_name); }
