#pragma once
#include <cstdint>
#include <string>

// One application property of a subclient: its type number, its name and its value text.
class ApplProperty
{
public:
    ApplProperty(int32_t nType, const std::string& strName, const std::string& strValue)
        : m_nType(nType), m_strName(strName), m_strValue(strValue)
    {
    }

    int32_t getType() const { return m_nType; }
    const std::string& getName() const { return m_strName; }
    const std::string& getValue() const { return m_strValue; }

private:
    int32_t m_nType;
    std::string m_strName;
    std::string m_strValue;
};
