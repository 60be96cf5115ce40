/*
 * Keeps what the re-adding of failed files needs from one path to the next, including whether the
 * run has been prepared.
 */
#pragma once
#include <memory>
#include <string>

#include "Platform/Index/CHandleFailedFilesFromIndex.h"

class CScanJobCallback;
class COutputHandler;
class CProcessFailedFiles;

// The handler GetFailedFiles receives: re-adds each path through CProcessFailedFiles::ReAddPath.
class CHandleFailedFiles : public CHandleFailedFilesFromIndex
{
public:
    explicit CHandleFailedFiles(std::shared_ptr<CScanJobCallback>& ptrCallback);
    ~CHandleFailedFiles() override;

    CZuError OnFailedFile(const std::string& strPath) override;

private:
    std::shared_ptr<CScanJobCallback> m_ptrCallback;
    std::shared_ptr<COutputHandler> m_ptrOutputHandler;
    // The type is incomplete here, so the destructor must stay in the source file.
    std::unique_ptr<CProcessFailedFiles> m_ptrReAdd;
    bool m_bPrepared;
};
