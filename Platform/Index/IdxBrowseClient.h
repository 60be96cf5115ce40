#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Config/databrowse.h"
#include "Platform/Index/IdxBrowseClientInterrupt.h"
#include "Platform/Index/IdxBrowseClientReq.h"
#include "Platform/Index/IdxBrowseClientResp.h"

// The index-browse client: sends a browse request (databrowse::BrowseRequest) to the index and
// collects the responses (databrowse::BrowseResponseList).
//
// Stand-in: the index answers from the script of the process's job (CJobJournal's current job),
// "<job dir>/browse.xml" (CAgentHome::JobDirectory), read through the safe XML reader at each
// Initialize and Browse:
//
//   <IdxBrowseScript indexingVersion="2">
//     <browse operation="0" path="\" result="0" waitForInterrupt="0">
//       <databrowse_BrowseResponseList>
//         <responses respType="1"><result><items name="/vol1"><advancedData archiveFileId="7"/>
//         </items></result></responses>
//       </databrowse_BrowseResponseList>
//     </browse>
//   </IdxBrowseScript>
//
// A browse is answered by the first "browse" entry whose "operation" (the request's operation
// type) and "path" (the browse path) match; an attribute left out matches anything. No script,
// or no matching entry, answers an empty response list. "result" (default 0) is what Browse
// answers; the responses are given only when it is not negative. "waitForInterrupt" = 1 makes
// the browse wait for the client's interrupt. "indexingVersion" (default 2) is the version of the
// index behind every request. A script that cannot be read or parsed fails Initialize (logged).
//
// Every Initialize and Browse is journaled for the job: `IdxBrowseClient::Initialize <value>
// "<name>"` and `IdxBrowseClient::Browse "<worker id>" "<request XML>"` (the request as sent,
// serialised compactly); the job's "fail" script makes either call fail.
class IdxBrowseClient
{
public:
    enum
    {
        eBrowseFailed = -1,       // not initialised, or the call failed
        eBrowseInterrupted = -2   // the interrupt ended the browse
    };

    IdxBrowseClient();
    virtual ~IdxBrowseClient();

    static std::string ScriptFile(int64_t jobId);

    // Takes a copy of the request. Negative on failure (then isInitFailed is true too). Without a
    // response handler the responses go to Browse's list; the interrupt may be empty.
    int Initialize(const databrowse::BrowseRequest& request, IdxBrowseClientResp* pHandler, int nValue, const char* pszName,
                   const std::shared_ptr<IdxBrowseClientInterrupt>& pInterrupt);

    // True when the client's initialisation failed.
    bool isInitFailed() const { return m_bInitFailed; }
    // True when the index behind the request uses the second indexing version.
    bool isIndexingV2BrowseRequest() const { return m_nIndexingVersion >= 2; }
    void setWorkerId(const std::string& strWorkerId) { m_strWorkerId = strWorkerId; }
    const std::string& getWorkerId() const { return m_strWorkerId; }
    // The initialised request as text (empty before Initialize).
    std::string serializeRequest() const;

    // One browse of the initialised request; with a request record whose path is not empty, that
    // path is browsed instead of the request's paths. The responses are added to the list (to
    // the handler when one was given). 0 on success, negative on failure, eBrowseInterrupted when
    // the interrupt was signalled before or during the browse.
    int Browse(const IdxBrowseClientReq* pRequest, databrowse::BrowseResponseList& responses);

protected:
    void SetInitFailed(bool bFailed) { m_bInitFailed = bFailed; }

private:
    bool m_bInitFailed;
    bool m_bInitialized;
    int64_t m_jobId;
    int m_nIndexingVersion;
    std::string m_strWorkerId;
    databrowse::BrowseRequest m_request;
    IdxBrowseClientResp* m_pHandler;
    std::shared_ptr<IdxBrowseClientInterrupt> m_pInterrupt;
};
