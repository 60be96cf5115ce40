/*
 * Builds and starts a job's index transmitter from the agent settings. Initialize handles the
 * scripted start failure first, then reads the push flags and the filter list, and finally
 * configures a new transmitter and starts it. Only a transmitter that started is stored for
 * GetSolrTransmitter; failures go through Fail, which keeps their text for GetFailureText. The
 * attempt number and the reanalyze flag affect nothing but the log line.
 */
#include "Platform/IndexTransmitter/CSolrTransmitterInit.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
// The default is loaded as 1 or 0 before the setting is read over it, and any nonzero number
// counts as true.
bool ReadFlag(const QDPlatformInfo& settings, const char* name, bool bDefault)
{
    uint64_t value = bDefault ? 1 : 0;
    settings.getNumber(CSolrTransmitterInit::kSection, name, value);
    return value != 0;
}

uint64_t ReadCount(const QDPlatformInfo& settings, const char* name, uint64_t ullDefault)
{
    uint64_t value = ullDefault;
    settings.getNumber(CSolrTransmitterInit::kSection, name, value);
    return value;
}

std::string ReadText(const QDPlatformInfo& settings, const char* name)
{
    std::string value;
    settings.getString(CSolrTransmitterInit::kSection, name, value);
    return value;
}
}  // namespace

CSolrTransmitterInit::CSolrTransmitterInit()
    : m_bReanalyze(false), m_nAttempt(0), m_bCollectOwner(false), m_bCollectSecurity(false), m_bPushOnlyMetaData(true),
      m_bPushContentInScan(false), m_bPushItemsInScan(true)
{
}

CSolrTransmitterInit::~CSolrTransmitterInit() {}

CZuError CSolrTransmitterInit::Fail(const CZuError& error)
{
    m_strFailure = error.AsString(eErrorOutputText);
    // Drops the transmitter of an earlier successful Initialize, so the getter cannot return it
    // after this failure.
    m_ptrTransmitter.reset();
    return error;
}

CZuError CSolrTransmitterInit::Initialize(const std::shared_ptr<ApplicationId>& ptrAppId,
                                          const std::string& strJobResultsFolder, QDJobCtrlClient* /*pJobControl*/,
                                          QDBkpJobClient* /*pJobClient*/, void* /*pReserved1*/, void* /*pReserved2*/)
{
    const QDPlatformInfo settings;
    const std::string strAppId = ptrAppId ? ptrAppId->GetIdText() : std::string();
    LOG(0, "Index transmitter for application [%s], attempt %d, reanalyze %d", strAppId.c_str(), m_nAttempt,
        int(m_bReanalyze));
    const std::string strFailStart = ReadText(settings, "sFailStart");
    // The text is passed as an argument to "%s" so that a percent sign in the setting is not taken
    // as a format.
    if (!strFailStart.empty())
        return Fail(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kServerUnavailable, "%s", strFailStart.c_str()));

    m_bCollectOwner = ReadFlag(settings, "bCollectOwnerInfo", false);
    m_bCollectSecurity = ReadFlag(settings, "bCollectSecurityInfo", false);
    m_bPushOnlyMetaData = ReadFlag(settings, "bPushOnlyMetaData", true);
    m_bPushContentInScan = ReadFlag(settings, "bPushContentInScan", false);
    m_bPushItemsInScan = ReadFlag(settings, "bPushItemsInScan", true);
    m_setInclude.clear();
    const std::string strFilters = ReadText(settings, "sIncludeFilters");
    size_t start = 0;
    // For "doc, pdf" (size 8) the passes start at 0 and 4, giving "doc" and "pdf", and the next
    // start, 9, ends the loop. An empty list or a trailing comma yields an empty entry, which is
    // skipped.
    while (start <= strFilters.size())
    {
        size_t end = strFilters.find(',', start);
        if (end == std::string::npos)
            end = strFilters.size();
        std::string strEntry = strFilters.substr(start, end - start);
        // For an entry of blanks only, the search gives npos and everything is erased; the next
        // search also gives npos, and adding 1 wraps it to 0, so that erase is harmless.
        strEntry.erase(0, strEntry.find_first_not_of(" \t"));
        strEntry.erase(strEntry.find_last_not_of(" \t") + 1);
        if (!strEntry.empty())
            m_setInclude.insert(strEntry);
        start = end + 1;
    }

    const CSolrTransmitter::SScript script = CSolrTransmitter::ScriptFromSettings();

    CSolrTransmitterPtr ptrTransmitter = std::make_shared<CSolrTransmitter>(1);
    // A value of 0 for the thread count or the queue size is raised to 1 by the setters.
    ptrTransmitter->SetNumberofTransmitterThreads(int(ReadCount(settings, "nThreads", 2)));
    ptrTransmitter->SetMaxQueueSize(uint32_t(ReadCount(settings, "nQueueSize", 1000)));
    ptrTransmitter->SetScript(script);
    std::string strFile = strJobResultsFolder;
    FXPath::Append(strFile, kDocumentFile, 0);
    ptrTransmitter->SetDocumentFile(strFile);
    CZuError error = ptrTransmitter->Start();
    if (error.IsError())
        return Fail(error.Push(FXLOC, "Failed to start the index transmitter"));
    m_ptrTransmitter = ptrTransmitter;
    return CZuError::Success();
}
