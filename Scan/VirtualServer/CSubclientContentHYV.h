#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CSubclientContent.h"

class CScannerOptions;

// The content of the virtual-server file scan: the lines of one directive file (one path a line,
// trimmed, blank lines skipped), with no exceptions, filters or system filters. The directive file
// is the one the entry published in the bag ("HYVScanDirectiveFile"). The fixed override file
// "/tmp/directive.qdf" takes its place only when the agent setting "bAllowHYVOverrideDirective"
// (section "FileSystemAgent", default 0) allows it, and only when the opened file is a regular
// file (no symbolic link), owned by this process's user or root and not writable by group or
// others; any other override is refused with a logged reason and the bag's file is used.
class CSubclientContentHYV : public CSubclientContent
{
public:
    static constexpr const char* kOverrideDirectiveFile = "/tmp/directive.qdf";
    static constexpr const char* kAllowOverrideSetting = "bAllowHYVOverrideDirective";

    CSubclientContentHYV(const std::string& strAppId, int64_t llJobId, std::shared_ptr<CScannerOptions> ptrOptions);
    ~CSubclientContentHYV() override;

    CZuError Process() override;
    CZuError LoadScanContent() override;
    // Settles the directive file and checks that it is a regular file.
    virtual CZuError GetDirectiveFile();

    const std::string& GetDirectiveFilePath() const { return m_strDirectiveFile; }

protected:
    // The override file's path (a test points it elsewhere).
    virtual std::string OverrideDirectiveFile() const { return kOverrideDirectiveFile; }
    // Whether the override file is there, allowed by the setting and safe to take.
    bool IsOverrideUsable(const std::string& strPath) const;

private:
    std::string m_strDirectiveFile;
    int64_t m_llJobId;
    std::shared_ptr<CScannerOptions> m_ptrOptions;
};

typedef std::shared_ptr<CSubclientContentHYV> CSubclientContentHYVPtr;
