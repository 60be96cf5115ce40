#pragma once
#include <list>
#include <memory>
#include <string>

#include "Scan/Unix/CUnixScanJobCallback.h"

// The callback of on-demand jobs: the Unix callback, whose scanner gets exactly one engine, an
// on-demand scan engine given the deny-list content that the job hands over in its Prepare.
class CUnixScanJobOnDemandCallback : public CUnixScanJobCallback
{
public:
    CUnixScanJobOnDemandCallback();
    ~CUnixScanJobOnDemandCallback() override;

    std::string AsString() const override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;

    void SetBlackListScanContent(const std::list<std::string>& listDenied) { m_listBlackListContent = listDenied; }
    const std::list<std::string>& GetBlackListScanContent() const { return m_listBlackListContent; }

private:
    std::list<std::string> m_listBlackListContent;
};

typedef std::shared_ptr<CUnixScanJobOnDemandCallback> CUnixScanJobOnDemandCallbackPtr;
