#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CSubclientContent.h"
#include "Scan/CSubclientConfCallback.h"

// The content of an on-demand job: the content files that a directive file lists, one path a
// line (taken as it stands: nothing but the line feed is cut). The directive file is the job's
// task option 0, read only when CDirectiveFile accepts it. An override "OVERRIDE_DIRECTIVE_FILE"
// takes its place only from the agent home, where only root writes (the home and the folders
// above it pass CTrustedPath, the file is root's or the agent's own and passes CDirectiveFile);
// a refused override is logged and the job runs with its own directive. The working folder is
// never looked at: whoever can write there would decide what every on-demand job reads. Empty lines
// are skipped; every other line is scan content, also one naming no regular file (missing,
// relative, a folder, a symbolic link): the scan records what it cannot back up as a failure, so
// nothing listed is dropped unseen. No system filters; the deny-list entries stay only in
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

    // Where the override directive is read from: "<agent home>/OVERRIDE_DIRECTIVE_FILE".
    static std::string OverrideDirectivePath();
    CZuError GetOnDemandDirectiveFile();
    CZuError ProcessOnDemandDirectiveFile();

    const std::string& GetDirectivePath() const { return m_strDirectivePath; }
    const std::list<std::string>& GetContentFiles() const { return m_collector.GetLines(); }

private:
    // Whether there is an override directive and it is accepted (a refusal is logged).
    static bool UseOverrideDirective();

    std::string m_strDirectivePath;
    int64_t m_llJobId;
    CSubclientConfCallback m_collector;
};
