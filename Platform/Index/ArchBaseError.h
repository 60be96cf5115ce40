#pragma once
#include <cstdint>

// An error answered by the archive manager's client: its code (signed 32-bit). The event a
// code stands for comes with the snapshot jobs that report it.
class ArchBaseError
{
public:
    ArchBaseError() : m_nErrorCode(0) {}
    explicit ArchBaseError(int32_t nErrorCode) : m_nErrorCode(nErrorCode) {}

    int32_t getErrorCode() const { return m_nErrorCode; }

private:
    int32_t m_nErrorCode;
};
