#pragma once
#include "Scan/Unix/CUnixTrueUpJobHandle.h"

// The true-up handle of snapshot jobs (types 11, 12, 30, 44, 48): the ordinary handle with two
// flags from the configuration bag ("snaptape": a backup copy of a snapshot that is not
// cataloged; "IsPrevJobValid": the previous job is not valid) and the snapshot rules in the
// hooks. The index browse, comparison and completion mark are the ordinary handle's.
class CUnixSnapTrueUpJobHandle : public CUnixTrueUpJobHandle
{
public:
    explicit CUnixSnapTrueUpJobHandle(const _TrueUpConfig_& config);
    ~CUnixSnapTrueUpJobHandle() override;

    CZuError InitializeTrueUpJob() override;
    bool IsValidScanJobType() override;
    bool IsPrevJobOnCopyValid() override;
    bool IsJobRunningAsFull(TrueUpStateManager& state) override;
    void GetLastJobRefTime(unsigned long long ullRefTime) override;
    CZuError HandleTrueUpForSynthfullOption(bool bValue, bool& bOut) override;
    CZuError HandleTrueUpForRegistryOption(unsigned long& ulValue) override;
    CZuError HandleTrueUpForLaptopClients(bool bA, bool bB, bool bC, bool& bOutA, bool& bOutB) override;
    CZuError HandleTrueUpStateFile(CZuError result, bool& bFlag) override;

    // Hands the snap-tape flag to the browse handler when there is one; always success.
    CZuError SetSnapTape();

    bool IsSnapTape() const { return m_bSnapTape; }
    bool IsPrevJobInvalid() const { return m_bPrevJobInvalid; }

private:
    bool m_bSnapTape;
    bool m_bPrevJobInvalid;
};
