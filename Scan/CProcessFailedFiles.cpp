#include "Scan/CProcessFailedFiles.h"

#include "Scan/CNotBuiltError.h"

CProcessFailedFiles::CProcessFailedFiles() : m_bFirstOption(false), m_bSecondOption(false) {}

CProcessFailedFiles::~CProcessFailedFiles() {}

CZuError CProcessFailedFiles::Run(std::shared_ptr<CScanJobCallback>& /*ptrCallback*/)
{
    return CNotBuiltError::Make(FXLOC, "CProcessFailedFiles", 8);
}

CZuError CProcessFailedFiles::ProcessLine(std::shared_ptr<CScanJobCallback>& /*ptrCallback*/,
                                          const std::string& /*strLine*/,
                                          std::shared_ptr<COutputHandler>& /*ptrOutputHandler*/)
{
    return CNotBuiltError::Make(FXLOC, "CProcessFailedFiles", 8);
}
