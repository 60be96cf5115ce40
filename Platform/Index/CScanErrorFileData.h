#pragma once
#include <cstdint>
#include <string>

// One entry of the scan-error file: an event number, its message and the kind of entry.
class CScanErrorFileData
{
public:
    virtual ~CScanErrorFileData() {}

    int32_t m_nCode = 0;
    std::string m_strMessage;
    int32_t m_nKind = 3;
};
