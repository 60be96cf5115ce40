#pragma once
#include <mutex>

#include "Scan/CFlatDirChangeFile.h"

// Dir-change writer of one content-store output group: the root line "/" and the record of the
// first document that reaches it, nothing more.
class CLorestackDirChangeConsumer : public CFlatDirChangeFile
{
public:
    CLorestackDirChangeConsumer(int64_t llJobId, const std::string& strTempName, const std::string& strFinalName,
                                const std::string& strMode);
    ~CLorestackDirChangeConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

private:
    std::mutex m_mutex;
    bool m_bWritten = false;
};
