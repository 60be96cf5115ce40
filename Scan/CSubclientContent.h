#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"
#include "Platform/JobManager/QDBkpLevel.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CSubclientContentPrivate.h"

class ApplicationId;
class FSSubclientConf;
class WellKnownFolderImpl;
class CSystemFilterEnumerator;
class Subclient;

// Loads what one subclient protects - its content, the content of sibling subclients it must
// leave to them, new content, filters, system filters and the host's deny list - into one
// CScanContentConfiguration. The job builds it, sets its options, runs Process once and then
// reads GetConfiguration(). Process runs the load steps below in a fixed order; derived content
// classes of other job kinds override single steps. Not for a second Process: the steps append.
class CSubclientContent
{
public:
    // The file-system job's form.
    CSubclientContent(const std::string& strAppId, const std::string& strClientName, const CTimeStamp& referenceTime);
    // The form of derived content classes (backup level and results folder of their own).
    CSubclientContent(const std::string& strAppId, QDBkpLevel backupLevel, const std::string& strResultsFolder,
                      const std::string& strClientName, const CTimeStamp& referenceTime);
    virtual ~CSubclientContent();

    // Creates the Unix platform half bound to this object.
    virtual CZuError InitializePrivate();
    // Initialize, content, content exceptions, filters, special filters, system filters, deny
    // list, review, post-processing; the first failure ends it with one text per level.
    virtual CZuError Process();
    virtual CZuError Initialize();
    virtual CZuError LoadContent();
    virtual CZuError LoadContent_ExpandSymbolicLink();
    virtual CZuError LoadSubClientConfiguration();
    // Loads the subclient's configuration as it was at a Unix time (0: as it is now); a failed
    // load raises the subclient's event (0x11000049, or the pending cause 0x1c000075).
    CZuError LoadSubClientConfigurationAsOf(int64_t llAsOf);
    virtual CZuError LoadScanContent();
    virtual CZuError LoadScanContentExceptions();
    virtual CZuError LoadNewContent();
    virtual CZuError LoadFilterContent();
    virtual CZuError LoadSpecialContentFilters();
    virtual CZuError LoadSpecialContentFilterExceptions();
    virtual CZuError LoadSystemFilters();
    virtual CZuError LoadSystemFilters(std::shared_ptr<CSystemFilterEnumerator> ptrEnumerator);
    virtual CZuError LoadAndParseBlackListScanContent();
    virtual CZuError PostProcess();
    virtual CZuError PostProcessFilterBlock();
    virtual CZuError ParseScanContent(const std::string& entry);
    virtual CZuError ParseScanContentExceptions(const std::string& entry);
    virtual CZuError ParseNewContent(const std::string& entry);
    virtual CZuError ParseFilters(const std::string& entry);
    virtual CZuError ParseFilterExceptions(const std::string& entry);
    virtual CZuError ParseSystemFilters(const std::string& entry);
    virtual CZuError ParseSystemFilterExceptions(const std::string& entry);
    virtual CZuError ParseCriteriaContent(const std::string& entry);
    virtual CZuError GetContentPreprocessor();
    virtual CZuError GetSystemFilterEnumerator(std::shared_ptr<CSystemFilterEnumerator>& ptrEnumerator);
    virtual void PreProcessFilterItem(std::string& item);
    // Loads the lines of a "<INCLUDE>" content file through the parser of the load type
    // (1 content, 2 filter, 3 exception); bIsContentFile tells whether the entry named one.
    virtual CZuError LoadContentFile(const std::string& entry, bool& bIsContentFile, int loadType);
    // The lines of a content file read already, each trimmed and handed to the parser of the
    // load type; empty lines are skipped and a parser's failure is logged (the load goes on).
    void ParseContentFileText(const std::string& text, int loadType);
    virtual CZuError ProcessFilterContent(const PAIR_FILTER_CONTENT_LIST& group);
    // Writes the subclient's configuration as delivered ("FilterTot.qdf") into the file.
    virtual CZuError SaveSubclientStatus(const std::string& strFilePath);
    // Compares content, filters and filter exceptions with a previous "ScanView.txt".
    virtual CZuError HasSubclientContentChanged(const std::string& strScanViewFile, bool& bChanged);

    // The job event with its one text argument when given.
    static CZuError EventError(const FXCodeLocation& location, uint32_t eventId, const std::string* pArgument = nullptr);
    // Sets the event as the job's pending cause and sends it (ISendEventInterface, values 6 and 0).
    static void SendPendingCauseAndEvent(const CZuError& event);

    // An exception or filter entry that cannot be used as configured (its path has no canonical
    // form): logged now, and Process fails once the step that read it is done. Leaving the entry
    // out would make the job select more, or less, than the subclient says.
    void RefuseSelectionEntry(const std::string& strKind, const std::string& strEntry, const CZuError& reason);
    const std::list<std::string>& GetRefusedSelectionEntries() const { return m_listRefusedSelectionEntries; }

    CZuError ReviewScanContent();
    void ClearFilterContentList();
    std::shared_ptr<CReviewClientContentNodeCallbackBase> GetReviewClientContentCallback() const
    {
        return m_ptrPrivate->GetReviewClientContentCallback();
    }

    // Load types of content files: 1 content, 2 filter, 3 exception, 4 criteria content.
    static bool IsValidLoadType(int loadType);
    static std::string LoadTypeToString(int loadType);

    CSubclientContentPrivatePtr& GetPrivate() { return m_ptrPrivate; }
    CScanContentConfigurationPtr GetConfiguration() const { return m_ptrConfiguration; }
    std::shared_ptr<ApplicationId> GetApplicationId() const { return m_ptrApplicationId; }
    std::shared_ptr<FSSubclientConf> GetSubclientConf() const { return m_ptrSubclientConf; }
    const std::string& GetAppId() const { return m_strAppId; }
    const std::string& GetSubclientName() const { return m_strSubclientName; }
    const std::string& GetClientName() const { return m_strClientName; }
    uint64_t GetSubclientId() const { return m_ullSubclientId; }
    QDBkpLevel GetBackupLevel() const { return m_backupLevel; }
    const std::string& GetResultsFolder() const { return m_strResultsFolder; }
    const CTimeStamp& GetJobReferenceTime() const { return m_jobReferenceTime; }
    bool IsDefaultSC() const { return m_bDefaultSubClient; }
    void SetDefaultSubClient(bool bDefault) { m_bDefaultSubClient = bDefault; }
    bool IsLoadContentFile() const { return m_bLoadContentFile; }
    void SetLoadContentFile(bool bLoad) { m_bLoadContentFile = bLoad; }
    // A filter content file that cannot be used fails the load instead of leaving its filters out
    // (for jobs that delete what their selection takes: without the filters it would take more).
    bool AreFilterFilesRequired() const { return m_bFilterFilesRequired; }
    void SetFilterFilesRequired(bool bRequired) { m_bFilterFilesRequired = bRequired; }
    bool IsCacheDBBackup() const { return m_bCacheDBBackup; }
    void SetCacheDBBackup(bool bCacheDB) { m_bCacheDBBackup = bCacheDB; }
    int GetInstanceBaseVersion() const { return m_iInstanceBaseVersion; }
    void SetInstanceBaseVersion(int iVersion) { m_iInstanceBaseVersion = iVersion; }
    std::shared_ptr<WellKnownFolderImpl> GetWellKnownFolderImpl() const { return m_ptrWellKnownFolders; }
    void SetWellKnownFolderImpl(std::shared_ptr<WellKnownFolderImpl> ptrWkf) { m_ptrWellKnownFolders = ptrWkf; }
    const std::list<std::string>& GetListOfProfilesToBackup() const { return m_listProfilesToBackup; }
    void SetListOfProfilesToBackup(const std::list<std::string>& profiles) { m_listProfilesToBackup = profiles; }
    bool IsDisableSkipOverlappingContent() const { return m_bDisableSkipOverlappingContent; }
    void SetDisableSkipOverlappingContent(bool bDisable) { m_bDisableSkipOverlappingContent = bDisable; }
    // A job kind that backs up something of its own beyond the content entries takes a subclient
    // without entries; any other kind refuses it ("Nothing to backup").
    bool AreContentEntriesOptional() const { return m_bContentEntriesOptional; }
    void SetContentEntriesOptional(bool bOptional) { m_bContentEntriesOptional = bOptional; }
    std::shared_ptr<CBag> GetConfigurationOptions() const { return m_ptrConfigurationOptions; }
    void SetConfigurationOptions(const std::shared_ptr<CBag>& ptrOptions) { m_ptrConfigurationOptions = ptrOptions; }
    void SetJobReferenceTime(const CTimeStamp& referenceTime) { m_jobReferenceTime = referenceTime; }

protected:
    // Asks the management server for the content added to the subclient since a time (with the
    // backup type when not 0, and since the baseline job when above 0) and parses each path it
    // answers as new content. Without a baseline job a refused request is logged and the job goes
    // on without new content; with one it fails (that content must not be missed).
    CZuError RequestNewContent(uint32_t uSinceTime, uint32_t uBackupType, int64_t llBaselineJobId);
    // The subclient whose new content is asked for; none is logged (the job then has none).
    Subclient* SubclientForNewContent() const;
    // Process up to and including the filter content (content, content exceptions, filters), or
    // every step: the loaders that need only the content paths stop early.
    CZuError ProcessSteps(bool bContentAndFiltersOnly);
    // The failure of a load that refused exception or filter entries (Win32 87 naming them).
    CZuError RefusedSelectionEntriesError(const FXCodeLocation& location) const;

    std::string m_strAppId;
    std::string m_strSubclientName;
    bool m_bDefaultSubClient;
    bool m_bLoadContentFile;
    bool m_bFilterFilesRequired = false;
    bool m_bCacheDBBackup;
    std::string m_strClientName;
    uint64_t m_ullSubclientId;
    int m_iInstanceBaseVersion;
    std::shared_ptr<ApplicationId> m_ptrApplicationId;
    std::shared_ptr<FSSubclientConf> m_ptrSubclientConf;
    QDBkpLevel m_backupLevel;
    std::string m_strResultsFolder;
    CScanContentConfigurationPtr m_ptrConfiguration;
    CTimeStamp m_jobReferenceTime;
    std::shared_ptr<WellKnownFolderImpl> m_ptrWellKnownFolders;
    std::list<std::string> m_listProfilesToBackup;
    bool m_bDisableSkipOverlappingContent;
    bool m_bContentEntriesOptional = false;
    std::shared_ptr<CBag> m_ptrConfigurationOptions;
    std::list<std::string> m_listRefusedSelectionEntries;
    CSubclientContentPrivatePtr m_ptrPrivate;

private:
    CSubclientContent(const CSubclientContent&) = delete;
    CSubclientContent& operator=(const CSubclientContent&) = delete;
};

typedef std::shared_ptr<CSubclientContent> CSubclientContentPtr;
