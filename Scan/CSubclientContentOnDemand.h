#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CSubclientContent.h"
#include "Scan/CSubclientConfCallback.h"

// The content of an on-demand job: the content files that a directive file lists, one path a
// line (taken as it stands: nothing but the line feed is cut). The directive file is the entry
// "OVERRIDE_DIRECTIVE_FILE" of the working folder when there is one, else the job's task option
// 0; either is read only when CDirectiveFile accepts it. Lines naming no regular file (symbolic
// links are not followed) are skipped. No system filters; the deny-list entries stay only in
// "BlackListContent", which the on-demand scan engine gets.
class CSubclientContentOnDemand : public CSubclientContent
{
public:
    static const char* const kOverrideDirectiveFile;
    // The directive-path buffer (1,024 bytes with the terminator).
    static constexpr size_t kDirectivePathBuffer = 1024;

    CSubclientContentOnDemand(const std::string& strAppId, int64_t llJobId);
    ~CSubclientContentOnDemand() override;

    CZuError LoadScanContent() override;
    CZuError LoadSystemFilters() override;
    using CSubclientContent::LoadSystemFilters;
    CZuError LoadAndParseBlackListScanContent() override;

    CZuError GetOnDemandDirectiveFile();
    CZuError ProcessOnDemandDirectiveFile();

    const std::string& GetDirectivePath() const { return m_strDirectivePath; }
    const std::list<std::string>& GetContentFiles() const { return m_collector.GetLines(); }

private:
    std::string m_strDirectivePath;
    int64_t m_llJobId;
    CSubclientConfCallback m_collector;
};
