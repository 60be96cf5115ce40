// CScanJobHYVAnalyticsCallback: the start of the job's indexing back end (index transmitter or
// index log writer) and the job-manager statistics.
#include <list>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/VMIndexingDocuments.h"
#include "Platform/IndexTransmitter/CIdxLogWriterInitHYV.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Scan/CHYVTransmitterCallback.h"
#include "Scan/CScanJobHYVAnalyticsCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
// The section that every QDPlatformInfo lookup in this file reads from.
const char* const kSettingsSection = "FileSystemAgent";
const uint32_t kBatchUpdateInterval = 10000000;
// Used when nSolrPushItemsPerTransaction gives no other value. It also feeds the default queue
// size and the interval handed to the progress callback.
const uint32_t kDefaultItemsPerTransaction = 5000;
const uint32_t kDefaultTransmitterThreads = 5;
// Handed to the progress callback in log-writer mode, in the place where transmitter mode hands
// over its items per transaction.
const int64_t kLogWriterWriteInterval = 5000;
// 50 * 1024 * 1024. It stands in when the policy filters carry no readable maximum file size.
const uint64_t kDefaultMaxFileSizePushContents = 52428800;

using namespace IndexingPolicyDocument;
}  // namespace

// Holds the start lock for the whole start, so a second scan thread waits here and then sees
// either the finished transmitter or the kept failure. The failure flag is tested first, which
// makes one failed attempt final for this callback object.
CZuError CScanJobHYVAnalyticsCallback::InitSolrTransmitterInstance()
{
    std::lock_guard<std::mutex> guard(m_startLock);
    // The location is pushed onto a copy, so the kept error does not grow with each volume that
    // asks for it.
    if (m_bSolrInitFailure)
        return CZuError(m_startError).Push(FXLOC, "The index transmitter could not be started");
    if (m_ptrTransmitter)
        return CZuError::Success();
    LOG(1, "Initializing Solr transmitter...");
    CZuError error = InitializeHYVSolrTransmitter();
    if (error.IsError())
    {
        // Nothing half-started is published: every later volume gets this error.
        m_bSolrInitFailure = true;
        // StartLogWriter may already have stored the more specific text of its initializer. The
        // general error text only fills the gap.
        if (m_strSolrFailureText.empty())
            m_strSolrFailureText = error.AsString(eErrorOutputText);
        // Kept before Push, so the stored error lacks this call's own location entry.
        m_startError = error;
        return error.Push(FXLOC);
    }
    LOG(1, "Solr transmitter started");
    // The item counter in front of the analytics link reports once every 10,000,000 items;
    // written once, before any chain reads it.
    CBagPtr ptrBag = GetOptionsBag();
    // Without an options bag the interval is simply not written, and the start still counts as a
    // success.
    if (ptrBag)
        Id::idItemCountUpdateInterval.Write(*ptrBag, kBatchUpdateInterval);
    return CZuError::Success();
}

// Builds the back end chosen by m_bLogWriterMode into a local pointer, starts it and only then
// hands it to the member. The mode must therefore be set before the first output-handler request:
// a later change does not swap a running back end, yet UpdateJMWithScanStats would follow it.
CZuError CScanJobHYVAnalyticsCallback::InitializeHYVSolrTransmitter()
{
    std::shared_ptr<CSolrTransmitter> ptrTransmitter;
    CZuError error = m_bLogWriterMode ? StartLogWriter(ptrTransmitter) : StartTransmitter(ptrTransmitter);
    if (error.IsError())
        return error.Push(FXLOC);
    error = ptrTransmitter->Start();
    if (error.IsError())
        return error.Push(FXLOC);
    // InitSolrTransmitterInstance takes a set m_ptrTransmitter as proof of a running back end, so
    // the assignment has to stay behind a successful Start().
    m_ptrTransmitter = ptrTransmitter;
    return CZuError::Success();
}

// Lets CIdxLogWriterInitHYV build the transmitter object from the job's own options bag. Unlike
// transmitter mode, no separate bag is made, so a missing bag is an error here.
CZuError CScanJobHYVAnalyticsCallback::StartLogWriter(std::shared_ptr<CSolrTransmitter>& ptrTransmitter)
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No configuration bag");
    // Has to precede Initialize(), which receives this same bag.
    Id::idVMMountPaths.Write(*ptrBag, m_mapMountPaths);
    m_ptrTransmitterCallback =
        MakeNoThrow<CHYVTransmitterCallback>(m_ptrJobCtrlClient, nullptr, kLogWriterWriteInterval, m_strMountXMLFile);
    if (!m_ptrTransmitterCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CIdxLogWriterInitHYV init;
    std::shared_ptr<CBackupJobClient> ptrJobClient = CBackupJobClient::instance();
    // The job clients go in as raw pointers; the local ptrJobClient keeps its object referenced
    // during the call.
    CZuError error = init.Initialize(ptrBag, m_ptrJobCtrlClient.get(), ptrJobClient.get(), m_ptrTransmitterCallback);
    if (error.IsError())
    {
        // The initializer is a local object, so its text must be saved before returning.
        // InitSolrTransmitterInstance then leaves this text in place.
        m_strSolrFailureText = init.GetFailureText();
        return error.Push(FXLOC);
    }
    ptrTransmitter = init.GetSolrTransmitter();
    // A successful Initialize() that yields no transmitter is still an error, because the caller
    // calls Start() on the pointer without testing it.
    if (!ptrTransmitter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

// Creates the transmitter and sets its callback, thread count, queue limit and options. It does
// not start it: InitializeHYVSolrTransmitter does that once everything is in place.
CZuError CScanJobHYVAnalyticsCallback::StartTransmitter(std::shared_ptr<CSolrTransmitter>& ptrTransmitter)
{
    const QDPlatformInfo settings;
    uint32_t uItems = kDefaultItemsPerTransaction;
    settings.getNumber(kSettingsSection, "nSolrPushItemsPerTransaction", uItems);
    LOG(0, "Items per transaction pushed to Solr: %lu", (unsigned long)uItems);
    m_ptrTransmitterCallback =
        MakeNoThrow<CHYVTransmitterCallback>(m_ptrJobCtrlClient, nullptr, int64_t(uItems), m_strMountXMLFile);
    if (!m_ptrTransmitterCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrTransmitter = MakeNoThrow<CSolrTransmitter>(0);
    if (!ptrTransmitter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrTransmitter->SetCallback(m_ptrTransmitterCallback);
    uint32_t uThreads = kDefaultTransmitterThreads;
    settings.getNumber(kSettingsSection, "nTransmitterThreads", uThreads);
    ptrTransmitter->SetNumberofTransmitterThreads(int(uThreads));
    // Room for one full transaction per thread: with the defaults, 5 * 5000 = 25000 items. One
    // factor is widened first, since for example 100000 * 50000 would not fit in 32 bits.
    // nMaxQueueSize can replace the product.
    uint64_t ullQueue = uint64_t(uThreads) * uItems;
    settings.getNumber(kSettingsSection, "nMaxQueueSize", ullQueue);
    // The setter gets a 32-bit value, so larger results are capped instead of wrapping:
    // 5,000,000,000 becomes 4,294,967,295, where a plain cast would give 705,032,704.
    ptrTransmitter->SetMaxQueueSize(ullQueue > UINT32_MAX ? UINT32_MAX : uint32_t(ullQueue));
    CBagPtr ptrOptions;
    CZuError error = MakeTransmitterOptions(uItems, ptrOptions);
    if (error.IsError())
        return error.Push(FXLOC);

    uint64_t ullRealmset = 2;
    uint64_t ullAppId = 0;
    Id::idRealmsetId.TryRead(GetOptionsBag(), ullRealmset);
    Id::idAppId.TryRead(GetOptionsBag(), ullAppId);
    // The two ids are joined as realm set, colon, application: an application id of 17 with no
    // realm set in the bag gives "2:17".
    ApplicationId appId(FXErrorUtil::Format("%llu:%llu", (unsigned long long)ullRealmset, (unsigned long long)ullAppId));
    QDClient* pClient = appId.getClient();
    // A missing client object ends the start, whereas a client that cannot tell its id is only
    // logged and the transmitter goes on with id 0.
    if (!pClient)
    {
        LOG(-1, "pClient is NULL; Not proceeding with Analytics job");
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to get QDClient object");
    }
    uint64_t ullClientId = 0;
    CZuError clientError = pClient->getClientId(ullClientId);
    if (clientError.IsError())
    {
        LOG(-1, "No client id for the analytics transmitter: %s", clientError.AsString().c_str());
        ullClientId = 0;
    }
    // Added here because the bag exists only after MakeTransmitterOptions, and it must be complete
    // before SetOptions.
    Id::idTransmitterClientId.Write(*ptrOptions, ullClientId);
    ptrTransmitter->SetOptions(ptrOptions);
    return CZuError::Success();
}

// Gathers agent settings, policy filters, job ids and the VM's data into a new bag. The mount
// document and the policy must have been read before, as their members are copied in as they
// stand. It also sets the collect flags and rebuilds both exclude-path lists of this object.
CZuError CScanJobHYVAnalyticsCallback::MakeTransmitterOptions(uint32_t uItemsPerTransaction, CBagPtr& ptrOptions)
{
    ptrOptions = MakeNoThrow<CBag>();
    if (!ptrOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    const QDPlatformInfo settings;
    uint64_t ullSecurity = 0;
    uint64_t ullOwner = 0;
    settings.getNumber(kSettingsSection, "nCollectSecurityInfo", ullSecurity);
    settings.getNumber(kSettingsSection, "nCollectOwnerInfo", ullOwner);
    // The two settings act differently: the security flag is overwritten either way, while the
    // owner flag can only be switched on, so an owner flag that is already set survives a setting
    // of 0.
    m_bCollectSecurityInfo = ullSecurity != 0;
    if (ullOwner != 0)
        m_bCollectOwnerInfo = true;
    LOG(0, "Collect Owner Info option is [%s]", m_bCollectOwnerInfo ? "Enabled" : "Disabled");
    LOG(0, "Collect Security Info option is [%s]", m_bCollectSecurityInfo ? "Enabled" : "Disabled");

    // With no policy filters this empty document is read instead, which leads to empty filters, no
    // exclude paths and the default size limits.
    CNMessageBase filters(CNMessageBase::eFamilyWex, CNMessageBase::eTypeContentIndexFileFilters);
    if (m_ptrPolicyFilters)
        filters = m_ptrPolicyFilters->CopyAs(CNMessageBase::eFamilyWex, CNMessageBase::eTypeContentIndexFileFilters);
    std::string strInclude;
    std::string strExclude;
    if (filters.getstring(eFiltersInclude, strInclude) != CNMessageBase::eOk)
        strInclude.clear();
    if (filters.getstring(eFiltersExclude, strExclude) != CNMessageBase::eOk)
        strExclude.clear();
    LOG(0, "HYV Content indexing Include filters are [%s]", strInclude.c_str());
    LOG(0, "HYV Content indexing Exclude filters are [%s]", strExclude.c_str());
    // Cleared first, so a repeated call does not add the same paths twice.
    m_listReceivedExcludePaths.clear();
    m_listExcludePaths.clear();
    for (const std::string& strPath : filters.getliststring(eFiltersExcludePaths))
    {
        m_listReceivedExcludePaths.push_back(strPath);
        // The path is kept both as received and with a trailing delimiter. With the delimiter, a
        // prefix test for a folder "tmp" cannot also match "tmp2".
        std::string strDelimited = strPath;
        FXPath::AppendTrailingDelimiter(strDelimited);
        m_listExcludePaths.push_back(strDelimited);
        LOG(0, "HYV content indexing exclude filter path is [%s] ", strDelimited.c_str());
    }
    // The size limits keep their 64 bits.
    int64_t llMax = int64_t(kDefaultMaxFileSizePushContents);
    int64_t llMin = 0;
    // A failed read puts the default back, so the result does not depend on what the getter left
    // in the variable.
    if (filters.getint64(eFiltersMaxFileSize, llMax) != CNMessageBase::eOk)
        llMax = int64_t(kDefaultMaxFileSizePushContents);
    if (filters.getint64(eFiltersMinFileSize, llMin) != CNMessageBase::eOk)
        llMin = 0;

    std::string strAppGuid;
    std::string strResults;
    uint64_t ullAppId = 0;
    Id::idAppIdGUID.TryRead(GetOptionsBag(), strAppGuid);
    Id::idJobResultsJob.TryRead(GetOptionsBag(), strResults);
    Id::idAppId.TryRead(GetOptionsBag(), ullAppId);

    CBag& options = *ptrOptions;
    Id::idTransmitterJobId.Write(options, m_llJobId);
    Id::idTransmitterCollectSecurityInfo.Write(options, m_bCollectSecurityInfo);
    Id::idTransmitterCollectOwnerInfo.Write(options, m_bCollectOwnerInfo);
    Id::idTransmitterRetainVersion.Write(options, true);
    Id::idTransmitterMaxItemsPerTransaction.Write(options, uItemsPerTransaction);
    Id::idTransmitterIncludeFilters.Write(options, strInclude);
    Id::idTransmitterExcludeFilters.Write(options, strExclude);
    Id::idTransmitterExcludePaths.Write(options, m_listExcludePaths);
    Id::idTransmitterAppGUID.Write(options, strAppGuid);
    // Written as decimal text, not as a number: 17 becomes "17", and an id missing from the bag
    // becomes "0".
    Id::idTransmitterAppId.Write(options, std::to_string(ullAppId));
    Id::idTransmitterJobResultsDir.Write(options, strResults);
    // Negative limits become 0 before the unsigned cast, which would otherwise turn -1 into
    // 18,446,744,073,709,551,615.
    Id::idTransmitterMaxFileSizePushContents.Write(options, uint64_t(llMax < 0 ? 0 : llMax));
    Id::idTransmitterMinFileSizePushContents.Write(options, uint64_t(llMin < 0 ? 0 : llMin));
    Id::idTransmitterPushOnlyMetaData.Write(options, m_bPolicyPushOnlyMetaData);
    Id::idTransmitterSubClientDir.Write(options, m_strResultsPath);
    Id::idTransmitterIsVMContentIndexing.Write(options, true);
    Id::idTransmitterVMGUID.Write(options, m_strVMGUID);
    Id::idTransmitterVMName.Write(options, m_strVMName);
    Id::idTransmitterVMMountPaths.Write(options, m_mapMountPaths);
    Id::idTransmitterVMCatalogOptions.Write(options, m_mountDocument);
    return CZuError::Success();
}

CZuError CScanJobHYVAnalyticsCallback::UpdateJMWithScanStats()
{
    // Log-writer mode reports success without sending the analytics statistics; the base class
    // does that work in transmitter mode only.
    if (m_bLogWriterMode)
        return CZuError::Success();
    CZuError error = CScanJobAnalyticsCallback::UpdateJMWithScanStats();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
