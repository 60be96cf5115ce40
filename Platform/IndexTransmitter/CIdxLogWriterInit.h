#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/IndexTransmitter/CIdxTransmitterInit.h"

// What every index log writer shares: the transmitter it made, the text of why it could not, and
// the check it makes first (a start the agent settings make fail with "sFailStart", section
// CSolrTransmitterInit::kSection: Win32 1722; no bag or job control: Win32 87).
class CIdxLogWriterInit : public CIdxTransmitterInit
{
public:
    CSolrTransmitterPtr GetSolrTransmitter() const override { return m_ptrTransmitter; }
    std::string GetFailureText() const override { return m_strFailure; }

protected:
    // Success with the job's id, or the failure (already kept by Fail).
    CZuError CheckStart(const std::shared_ptr<CBag>& ptrJobBag, QDJobCtrlClient* pJobControl, int64_t& llJobId);
    // Keeps the failure's text, lets go of any transmitter and answers the failure.
    CZuError Fail(const CZuError& error);

    CSolrTransmitterPtr m_ptrTransmitter;

private:
    std::string m_strFailure;
};
