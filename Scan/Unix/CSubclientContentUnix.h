#pragma once
#include <list>
#include <string>

#include "Base/CZuError.h"
#include "Scan/CSubclientContentPrivate.h"

// The Unix platform half of the subclient content: parses configured entries into the
// configuration's lists, expands symbolic-link content, follows cluster mount points, reads the
// host's deny list and writes the subclient status file.
class CSubclientContentUnix : public CSubclientContentPrivate
{
public:
    explicit CSubclientContentUnix(CSubclientContent* pContent);
    ~CSubclientContentUnix() override;

    CZuError Initialize() override;
    CZuError LoadContent_ExpandSymbolicLink() override;
    CZuError LoadSubClientConfiguration() override;
    CZuError LoadSpecialContentFilters() override;
    CZuError LoadSpecialContentFilterExceptions() override;
    CZuError LoadSystemFilters(std::shared_ptr<CSystemFilterEnumerator> ptrEnumerator) override;
    CZuError LoadAndParseBlackListScanContent() override;
    CZuError ParseScanContent(const std::string& entry) override;
    CZuError ParseScanContentExceptions(const std::string& entry) override;
    CZuError ParseNewContent(const std::string& entry) override;
    CZuError ParseFilters(const std::string& entry) override;
    CZuError ParseFilterExceptions(const std::string& entry) override;
    CZuError ParseSystemFilters(const std::string& entry) override;
    CZuError ParseSystemFilterExceptions(const std::string& entry) override;
    CZuError GetContentPreprocessor() override;
    CZuError ProcessFilterContent(const PAIR_FILTER_CONTENT_LIST& group) override;
    void ClearFilterContentList() override;
    CZuError SaveSubclientStatus(const std::string& strFilePath) override;
    CZuError PostProcess_DefaultSC() override;
    // Well-known-folder hooks of the parsers; no entry is a well-known-folder item here.
    virtual bool IsWKFItem(const std::string& entry);
    virtual CZuError LoadAndExpandWKFItem(const std::string& entry, int kind);

    // True unless the path starts with "/", "%" or "<" (it then needs the "/**/" anchor). The
    // path must not be empty.
    static bool LegacyTranslationRequired(const std::string& path);

    // Symbolic-link associations of a subclient that follows links.
    CZuError ExpandSubClientContent();
    // Cluster (virtual client) mount points into the default subclients' configuration.
    CZuError HandleClusterMounts();
    bool GetClusterMounts(std::string strAddress, std::list<std::string>& listMounts);

    const std::list<PAIR_FILTER_CONTENT_LIST>& GetFilterContentGroups() const { return m_listFilterContentGroups; }

    // The deny-list files, tried in this order: "/etc/qd_backup_denylist", then
    // "/etc/qd_backup_blacklist". Tests replace them in a derived half.
    virtual void GetDenyListPaths(std::string& strDenyList, std::string& strBlackList) const;

    // The content preprocessor's translation of one path (profiles only for content).
    static CZuError TranslateLegacy(const std::string& clientName, const std::list<std::string>* profiles,
                                    const std::string& path, std::list<std::string>& translated);

protected:
    // Trims line ends and a trailing wildcard marker from a filter; false when nothing is left.
    // One filter or filter-exception entry (the two differ only in their list and log texts).
    CZuError ParseFilterEntry(const std::string& entry, bool bException);
    static bool PrepareFilter(std::string& path);
    // Translates a prepared filter and appends its paths to Filters (FilterExceptions).
    CZuError AddFilterPaths(const std::string& path, bool bException);
    // One system filter (exception), prepared like a filter and in canonical form, to
    // SystemFilters (SystemFiltersExceptions); an entry without a canonical form is refused
    // (RefuseSelectionEntry) and fails the load.
    CZuError ParseSystemFilterEntry(const std::string& entry, bool bException);

    std::list<PAIR_FILTER_CONTENT_LIST> m_listFilterContentGroups;
};
