// Filters, system filters and the per-entry parse operations of the subclient content.
#include "Scan/CSubclientContent.h"

#include <new>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/BackupContent.h"
#include "Platform/Config/Subclient.h"
#include "Platform/Config/SubclientConf.h"
#include "Platform/Content/CSystemFilterEnumerator.h"
#include "Scan/EScanJobType.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
const char* const kMigrationAssistantMoniker = "%MigrationAssistant%";

// The platform half's answer, with the caller's location on an error.
CZuError Forwarded(CZuError error, const FXCodeLocation& location)
{
    // Only an error gets the extra location; a success passes through untouched, so a forwarding
    // method can wrap its call in a single return.
    if (error.IsError())
        error.Push(location);
    return error;
}

// "%MigrationAssistant%" alone or after one "/", in any case.
bool IsMigrationAssistantMoniker(const std::string& entry)
{
    return FXString::MatchesNoCase(entry, kMigrationAssistantMoniker) ||
           FXString::MatchesNoCase(entry, std::string("/") + kMigrationAssistantMoniker);
}
} // namespace

// Reads the filter entries kind by kind in table order, parses each one with the kind's own method
// and then passes the kind's raw entries as one group to ProcessFilterContent. A failed read, a
// required filter file that cannot be used or a failed group stops the load, while an entry that
// does not parse is only logged.
CZuError CSubclientContent::LoadFilterContent()
{
    struct FilterKind
    {
        unsigned kind;
        int loadType; // 0: content files are not looked for
        // A member pointer lets one loop serve every kind. File includes go to ParseScanContent,
        // so they are added as content, not as filters.
        CZuError (CSubclientContent::*parse)(const std::string&);
        const char* readFailure;
        const char* parseFailure;
        const char* group;
    };
    // The load types are those of LoadContentFile: 3 for exceptions and 2 for filters. Rows run
    // from top to bottom, so the exceptions are parsed before the filters they apply to.
    static const FilterKind kKinds[] = {
        {SubclientConf::eFilterExceptionKind, 3, &CSubclientContent::ParseFilterExceptions,
         "getFilters2(YESDIRS) failed", "ParseFilterExceptions failed, Item=%s, error=%s", "NOPRUNEDIRS"},
        {SubclientConf::eFilterKind, 2, &CSubclientContent::ParseFilters, "getFilters2(NODIRS) failed",
         "ParseFilters failed, Item=%s, error=%s", "PRUNEDIRS"},
        {SubclientConf::eFileIncludeKind, 0, &CSubclientContent::ParseScanContent, "getFilters2(YESFILES) failed",
         "ParseScanContent failed, Item=%s, error=%s", "YESNAMES"},
        {SubclientConf::eFileFilterKind, 0, &CSubclientContent::ParseFilters, "getFilters2(NOFILES) failed",
         "ParseFilters failed, Item=%s, error=%s", "NONAMES"},
    };
    static const char* const kLaptopFilters[] = {"*.qdconflict*", "*.conflict*", "/**/.tidemarch.cache/", "~*",
                                                 "/**/LostAndFound/"};

    Subclient* pSubclient = m_ptrApplicationId ? m_ptrApplicationId->getSubclient(nullptr) : nullptr;
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting sub-client");
    SubclientConf conf(pSubclient->getSubclientId());
    bool bLaptop = false;
    // Without configuration options the client counts as no laptop and gets none of the extra
    // filters below.
    if (m_ptrConfigurationOptions)
        SXScannerConfigurationBagId::idLaptopClient.TryRead(*m_ptrConfigurationOptions, bLaptop);

    std::list<std::string> group;
    for (const FilterKind& kind : kKinds)
    {
        BackupContent entries;
        int result = conf.getFilters2(kind.kind, entries, nullptr, true, true, false, true);
        if (result != 0)
            return FXErrorUtil::ErrorQDResult(FXLOC, result, "%s", kind.readFailure);
        for (const std::string* pEntry : entries)
        {
            const std::string& entry = *pEntry;
            // The raw entry joins the group before it is examined, so the group also holds content
            // file markers and entries that later fail to parse.
            group.push_back(entry);
            if (kind.loadType != 0)
            {
                bool bIsContentFile = false;
                // This fails only for load type 2 when filter files are required. In other cases
                // an unusable file still sets bIsContentFile and returns success, so the loop
                // moves on to the next entry.
                CZuError error = LoadContentFile(entry, bIsContentFile, kind.loadType);
                if (error.IsError())
                    return error.Push(FXLOC);
                // The file's lines were already parsed inside LoadContentFile. Going on would
                // parse the marker entry itself as if it were a path pattern.
                if (bIsContentFile)
                    continue;
            }
            CZuError error = (this->*kind.parse)(entry);
            // One bad entry costs only itself; the remaining entries still take effect.
            if (error.IsError())
                LOG(-1, kind.parseFailure, entry.c_str(), error.AsString().c_str());
        }
        // The laptop filters are parsed right after the configured filters but are not added to
        // the group, so ProcessFilterContent sees only what the subclient configures.
        if (kind.kind == SubclientConf::eFilterKind && bLaptop)
            for (const char* filter : kLaptopFilters)
            {
                CZuError error = ParseFilters(filter);
                if (error.IsError())
                    LOG(-1, "%s", error.AsString().c_str());
            }
        CZuError error = ProcessFilterContent(PAIR_FILTER_CONTENT_LIST(kind.group, group));
        if (error.IsError())
            return error.Push(FXLOC);
        // The list is shared by all passes. Left full, it would carry the NOPRUNEDIRS entries into
        // the PRUNEDIRS group, and so on down the table.
        group.clear();
    }
    return CZuError::Success();
}

CZuError CSubclientContent::LoadSpecialContentFilters()
{
    return Forwarded(m_ptrPrivate->LoadSpecialContentFilters(), FXLOC);
}

CZuError CSubclientContent::LoadSpecialContentFilterExceptions()
{
    return Forwarded(m_ptrPrivate->LoadSpecialContentFilterExceptions(), FXLOC);
}

// Creates an enumerator for this job, passes it to the overload below and only then reads its two
// lists, filters before exceptions. Unlike a configured filter, a system filter or exception that
// fails to parse stops the load.
CZuError CSubclientContent::LoadSystemFilters()
{
    QDDebugFunction trace(2, __PRETTY_FUNCTION__);
    CSystemFilterEnumeratorPtr ptrEnumerator;
    CZuError error = GetSystemFilterEnumerator(ptrEnumerator);
    if (error.IsError())
        return error.Push(FXLOC);
    error = LoadSystemFilters(ptrEnumerator);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to process system filters");
    for (const std::string& filter : ptrEnumerator->SystemFilters)
    {
        error = ParseSystemFilters(filter);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    for (const std::string& exception : ptrEnumerator->SystemFilterExceptions)
    {
        error = ParseSystemFilterExceptions(exception);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CSubclientContent::LoadSystemFilters(std::shared_ptr<CSystemFilterEnumerator> ptrEnumerator)
{
    return Forwarded(m_ptrPrivate->LoadSystemFilters(ptrEnumerator), FXLOC);
}

// Gathers what the enumerator needs from the content bag, the configuration options and the
// application id. On an error no new enumerator is assigned, so the caller must check the result
// before using the pointer.
CZuError CSubclientContent::GetSystemFilterEnumerator(std::shared_ptr<CSystemFilterEnumerator>& ptrEnumerator)
{
    const CBag& bag = *m_ptrConfiguration->ContentBag;
    std::string strInstance, strResultsFolder;
    uint32_t backupType = 0;
    uint64_t appType = 0;
    // The results of these reads are not tested: a value missing from the bag does not stop the
    // load.
    SXScannerConfigurationBagId::idInstance.TryRead(bag, strInstance);
    SXScannerConfigurationBagId::idBackupType.TryRead(bag, backupType);
    SXScannerConfigurationBagId::idJobResultsSubclient.TryRead(bag, strResultsFolder);
    SXScannerConfigurationBagId::idAppType.TryRead(bag, appType);
    boost::any anyJobType;
    // This value stands when the bag has no job type, or holds one in a form that neither cast
    // below matches.
    uint32_t jobType = EScanJobType::eFileSystemSnapCatalogFallback;
    if (!SXScannerConfigurationBagId::idJobType.Read(bag, anyJobType).IsError())
    {
        // The bag may hold the job type as the class or as its bare enum. any_cast matches only
        // the exact stored type, so both are tried; the pointer form gives null on a mismatch
        // instead of throwing.
        if (const EScanJobType* held = boost::any_cast<EScanJobType>(&anyJobType))
            jobType = uint32_t(EScanJobType::ENUM(*held));
        else if (const EScanJobType::ENUM* heldEnum = boost::any_cast<EScanJobType::ENUM>(&anyJobType))
            jobType = uint32_t(*heldEnum);
    }
    bool bLaptop = false;
    if (m_ptrConfigurationOptions)
        SXScannerConfigurationBagId::idLaptopClient.TryRead(*m_ptrConfigurationOptions, bLaptop);
    // Backup, catalog and block-level snapshot jobs count alike. The enumerator receives only this
    // flag, not the job type itself.
    const bool bSnapshot = jobType == EScanJobType::eSnapBackup || jobType == EScanJobType::eSnapCatalog ||
                           jobType == EScanJobType::eSnapCatalogBlockLevel || jobType == EScanJobType::eSnapBackupBlockLevel ||
                           jobType == EScanJobType::eSnapBackupWithScan || jobType == EScanJobType::eSnapDeferredCatalog;
    // The job's own subclient, by its application id: the results folder names it only for jobs
    // that work in the subclient's folder.
    uint32_t realmsetId = 0, appNumber = 0;
    // The application id object is preferred, and the text is parsed only when there is none. A
    // malformed text is an error because going on would ask for system filters under the numbers 0
    // and 0.
    if (m_ptrApplicationId)
    {
        realmsetId = m_ptrApplicationId->GetRealmsetNumber();
        appNumber = m_ptrApplicationId->GetAppNumber();
    }
    else if (!ApplicationId::ParseIdText(m_strAppId, realmsetId, appNumber))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                       "Malformed application id [%s]: the subclient's system filters cannot be found",
                                       m_strAppId.c_str());
    // With nothrow, failing to allocate the enumerator object gives a null pointer, which is
    // returned as an out-of-memory error below.
    ptrEnumerator.reset(new (std::nothrow) CSystemFilterEnumerator(strInstance, m_strClientName, backupType,
                                                                   strResultsFolder, realmsetId, appNumber, appType,
                                                                   m_bDefaultSubClient, bLaptop, bSnapshot, false));
    if (!ptrEnumerator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CSubclientContent::LoadAndParseBlackListScanContent()
{
    return Forwarded(m_ptrPrivate->LoadAndParseBlackListScanContent(), FXLOC);
}

CZuError CSubclientContent::ParseScanContent(const std::string& entry)
{
    // The moniker is not a path, so it only sets a flag in the configuration and never reaches the
    // platform half. An entry such as "/%migrationassistant%" is caught too.
    if (IsMigrationAssistantMoniker(entry))
    {
        m_ptrConfiguration->MigrationAssistantInContent = true;
        return CZuError::Success();
    }
    return Forwarded(m_ptrPrivate->ParseScanContent(entry), FXLOC);
}

CZuError CSubclientContent::ParseScanContentExceptions(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseScanContentExceptions(entry), FXLOC);
}

CZuError CSubclientContent::ParseNewContent(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseNewContent(entry), FXLOC);
}

// Configured filters, laptop filters and the lines of filter content files all come through here.
// The moniker has its own flag for filters, so having it in the content and filtering it out
// remain separate settings.
CZuError CSubclientContent::ParseFilters(const std::string& entry)
{
    if (IsMigrationAssistantMoniker(entry))
    {
        m_ptrConfiguration->MigrationAssistantInFilters = true;
        return CZuError::Success();
    }
    return Forwarded(m_ptrPrivate->ParseFilters(entry), FXLOC);
}

CZuError CSubclientContent::ParseFilterExceptions(const std::string& entry)
{
    // A third flag keeps an exception for the moniker apart from the filter flag; both can be set
    // at once.
    if (IsMigrationAssistantMoniker(entry))
    {
        m_ptrConfiguration->MigrationAssistantInFilterExceptions = true;
        return CZuError::Success();
    }
    return Forwarded(m_ptrPrivate->ParseFilterExceptions(entry), FXLOC);
}

// System filters are forwarded without the moniker test, so they cannot set the flags that
// configured entries set.
CZuError CSubclientContent::ParseSystemFilters(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseSystemFilters(entry), FXLOC);
}

CZuError CSubclientContent::ParseSystemFilterExceptions(const std::string& entry)
{
    return Forwarded(m_ptrPrivate->ParseSystemFilterExceptions(entry), FXLOC);
}

// Lines of a content file loaded with type 4 are sent to this operation. With this implementation
// each of them yields an error, which ParseContentFileText logs before it goes on to the next
// line.
CZuError CSubclientContent::ParseCriteriaContent(const std::string&)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "Not implemented in base class");
}

CZuError CSubclientContent::GetContentPreprocessor()
{
    return Forwarded(m_ptrPrivate->GetContentPreprocessor(), FXLOC);
}

// Leaves the entry exactly as it was passed in.
void CSubclientContent::PreProcessFilterItem(std::string&)
{
}

// The group pairs a name such as "PRUNEDIRS" or "SCDIRNAMES" with the raw entries read for it. The
// loaders treat an error here as fatal, unlike an error on a single entry.
CZuError CSubclientContent::ProcessFilterContent(const PAIR_FILTER_CONTENT_LIST& group)
{
    return Forwarded(m_ptrPrivate->ProcessFilterContent(group), FXLOC);
}
