#pragma once
#include <memory>
#include <string>

#include "Host/CSkerroHost.h"

// The host program skerro with the scripted job kinds of tests/kinds: "--test-kind <fixture>"
// runs the test kind that the fixture file describes (CTestKindScript) through the real entry
// and identification. Built with the tests as the program skerro-test; never shipped.
class CSkerroTestHost : public CSkerroHost
{
protected:
    const char* ProgramName() const override;
    bool SetHostOption(const std::string& strName, const std::string& strValue) override;
    bool IsHostOption(const std::string& strName) const override;
    std::string HostOptionsUsage() const override;
    CZuError MakeFactory(const std::string& strInstance, std::shared_ptr<CScanJobFactory>& ptrFactory) override;

private:
    std::string m_strTestKind;
};
