/*
 * Answers index browses from the current job's script file. Initialize must succeed first: it
 * stores the request, the handler and the interrupt that later Browse calls use. Each Browse
 * builds its own request from the stored one, journals it, reads the script again, picks the first
 * matching entry and passes that entry's responses to the handler or, without one, to the caller's
 * list. Because the script is read on each call, a change to it takes effect at the next Browse.
 */
#include "Platform/Index/IdxBrowseClient.h"

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"

namespace
{
// Field numbers are local to their message: the operation and the paths belong to the request,
// kTagPath to one entry of the paths, kTagResponses to the response list. That is why three of
// them can be 1.
const int kTagOperation = 1;
const int kTagPaths = 4;
const int kTagPath = 1;
const int kTagResponses = 1;

// The browse path of a request: its first browse path.
std::string FirstBrowsePath(const CNMessageBase& request)
{
    std::string path;
    std::vector<CNMessageBasePtr> paths = request.getlistobject(kTagPaths);
    if (!paths.empty() && paths.front()->getstring(kTagPath, path) != CNMessageBase::eOk)
        path.clear();
    return path;
}

// Reads the job's browse script: false when it exists but cannot be read or parsed (logged).
// A missing script leaves the message empty.
bool LoadScript(int64_t jobId, CNMessageBase& script)
{
    std::string text;
    const std::string path = IdxBrowseClient::ScriptFile(jobId);
    CZuError e = FXFile::ReadWholeFile(path, text, FXFile::eReadJobFile);
    if (e.IsError())
    {
        // Only a missing file passes as an empty script; other read errors fail the call.
        if (FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
            return true;
        LOG(-1, "Cannot read the index browse script [%s]: %s", path.c_str(), e.AsString(eErrorOutputText).c_str());
        return false;
    }
    if (script.unserialize(text) != CNMessageBase::eOk)
    {
        LOG(-1, "Malformed index browse script [%s]: %s", path.c_str(), script.GetLastErrorText().c_str());
        return false;
    }
    return true;
}

// The first entry of the script that answers a browse of this operation and path.
CNMessageBasePtr FindEntry(const CNMessageBase& script, int64_t operation, const std::string& path)
{
    for (const CNMessageBasePtr& entry : script.getlistobject(std::string("browse")))
    {
        int64_t scripted = 0;
        // An attribute that is present but unreadable rules the entry out; only an absent one
        // matches anything. As the first match wins, an entry with neither attribute hides those
        // after it.
        if (entry->isSet(std::string("operation")) &&
            (entry->getint64(std::string("operation"), scripted) != CNMessageBase::eOk || scripted != operation))
            continue;
        std::string scriptedPath;
        if (entry->isSet(std::string("path")) &&
            (entry->getstring(std::string("path"), scriptedPath) != CNMessageBase::eOk || scriptedPath != path))
            continue;
        return entry;
    }
    return CNMessageBasePtr();
}

int64_t ReadNumber(const CNMessageBase& entry, const char* name, int64_t fallback)
{
    // The value is checked by its return code, so an attribute that is absent or not a number
    // gives the fallback.
    int64_t value = fallback;
    return entry.getint64(std::string(name), value) == CNMessageBase::eOk ? value : fallback;
}

CNMessageBase NewScript() { return CNMessageBase(0, 0, "IdxBrowseScript"); }
}  // namespace

IdxBrowseClient::IdxBrowseClient()
    : m_bInitFailed(false),
      m_bInitialized(false),
      m_jobId(0),
      m_nIndexingVersion(2),
      m_pHandler(nullptr)
{
}

IdxBrowseClient::~IdxBrowseClient() {}

std::string IdxBrowseClient::ScriptFile(int64_t jobId) { return CAgentHome::JobDirectory(jobId) + "/browse.xml"; }

int IdxBrowseClient::Initialize(const databrowse::BrowseRequest& request, IdxBrowseClientResp* pHandler, int nValue,
                                const char* pszName, const std::shared_ptr<IdxBrowseClientInterrupt>& pInterrupt)
{
    m_jobId = CJobJournal::GetCurrentJobId();
    m_request = request;
    // The handler is kept as a plain pointer and is not deleted here, so it must outlive the
    // Browse calls.
    m_pHandler = pHandler;
    m_pInterrupt = pInterrupt;
    // Cleared before anything can fail, so a failed second Initialize leaves the client refusing
    // to browse rather than running on the earlier success.
    m_bInitialized = false;
    const std::string fields = std::to_string(nValue) + " " + CJobJournal::Quote(pszName ? pszName : "");
    CNMessageBase script = NewScript();
    if (!CJobJournal::RecordCall(m_jobId, "IdxBrowseClient::Initialize", fields) || !LoadScript(m_jobId, script))
    {
        SetInitFailed(true);
        return eBrowseFailed;
    }
    m_nIndexingVersion = int(ReadNumber(script, "indexingVersion", 2));
    SetInitFailed(false);
    m_bInitialized = true;
    return 0;
}

std::string IdxBrowseClient::serializeRequest() const
{
    std::string text;
    if (!m_bInitialized || m_request.serialize(text, false) != CNMessageBase::eOk)
        text.clear();
    return text;
}

int IdxBrowseClient::Browse(const IdxBrowseClientReq* pRequest, databrowse::BrowseResponseList& responses)
{
    if (!m_bInitialized)
        return eBrowseFailed;
    // Works on a copy, so a path given for this browse does not carry over to the next one.
    CNMessageBase request(m_request);
    if (pRequest && !pRequest->m_sPath.empty())
    {
        // The old paths are removed first because the new one is added to a list, and the script
        // is matched against the list's first path.
        if (request.removeMember(std::string("paths")) != CNMessageBase::eOk)
            return eBrowseFailed;
        CNMessageBasePtr path = request.addlistobject(kTagPaths);
        if (!path || path->setstring(kTagPath, pRequest->m_sPath) != CNMessageBase::eOk)
            return eBrowseFailed;
    }
    std::string xml;
    if (request.serialize(xml, false) != CNMessageBase::eOk)
        return eBrowseFailed;
    const std::string fields = CJobJournal::Quote(m_strWorkerId) + " " + CJobJournal::Quote(xml);
    CNMessageBase script = NewScript();
    if (!CJobJournal::RecordCall(m_jobId, "IdxBrowseClient::Browse", fields) || !LoadScript(m_jobId, script))
        return eBrowseFailed;

    int64_t operation = 0;
    if (request.getint64(kTagOperation, operation) != CNMessageBase::eOk)
        operation = 0;
    CNMessageBasePtr entry = FindEntry(script, operation, FirstBrowsePath(request));
    // The wait comes before the interrupt check, so an entry that waits ends as
    // eBrowseInterrupted. Without an interrupt object the attribute has no effect.
    if (m_pInterrupt && entry && ReadNumber(*entry, "waitForInterrupt", 0) != 0)
        m_pInterrupt->WaitForInterrupt();
    if (m_pInterrupt && m_pInterrupt->IsInterrupted())
        return eBrowseInterrupted;
    // No matching entry is a success with no responses.
    if (!entry)
        return 0;
    const int result = int(ReadNumber(*entry, "result", 0));
    // With result="-5" the caller gets -5 and the entry's responses are dropped; with result="3"
    // they are delivered and 3 is returned.
    if (result < 0)
        return result;

    CNMessageBasePtr scripted = entry->getobject(std::string("databrowse_BrowseResponseList"));
    if (!scripted)
        return result;
    const CNMessageBase list = scripted->CopyAs(databrowse::BrowseResponseList::kFamily, databrowse::BrowseResponseList::kType);
    for (const CNMessageBasePtr& response : list.getlistobject(kTagResponses))
    {
        if (m_pHandler)
        {
            // A false answer from the handler stops the delivery but is not an error: the entry's
            // result is still returned.
            if (!m_pHandler->processResp(*response))
                break;
        }
        else if (responses.addlistobject(std::string("responses"), *response) != CNMessageBase::eOk)
        {
            // Responses added before the failure stay in the caller's list.
            return eBrowseFailed;
        }
    }
    return result;
}
