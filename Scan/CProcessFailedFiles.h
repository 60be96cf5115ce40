#pragma once
#include <memory>
#include <string>

#include "Scan/IProcessContentFile.h"

// Re-adds the files that failed in the previous job to this job's collect files.
// Placeholder: constructible; Run and ProcessLine answer the not-built error (subsystem 8).
class CProcessFailedFiles : public IProcessContentFile
{
public:
    CProcessFailedFiles();
    ~CProcessFailedFiles() override;

    CZuError Run(std::shared_ptr<CScanJobCallback>& ptrCallback) override;
    CZuError ProcessLine(std::shared_ptr<CScanJobCallback>& ptrCallback, const std::string& strLine,
                         std::shared_ptr<COutputHandler>& ptrOutputHandler) override;

protected:
    bool m_bFirstOption;
    bool m_bSecondOption;
};

typedef std::shared_ptr<CProcessFailedFiles> CProcessFailedFilesPtr;
