#pragma once
#include <cstdint>
#include <memory>

// What every start-character line formatter of one collect consumer shares: the job type whose
// collect file is written, and one flag that follows it (kept for the collect-file library).
class CStartCharacterCommonInfo
{
public:
    CStartCharacterCommonInfo(int32_t nJobType = 0, bool bFlag = false) : m_nJobType(nJobType), m_bFlag(bFlag) {}

    int32_t GetJobType() const { return m_nJobType; }
    void SetJobType(int32_t nJobType) { m_nJobType = nJobType; }
    bool GetFlag() const { return m_bFlag; }
    void SetFlag(bool bFlag) { m_bFlag = bFlag; }

private:
    int32_t m_nJobType;
    bool m_bFlag;
};

typedef std::shared_ptr<CStartCharacterCommonInfo> CStartCharacterCommonInfoPtr;
