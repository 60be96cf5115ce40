#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CItemConsumer.h"

// The flat dir-change writer of the job kinds that keep a small dir-change file per output group
// (one line per item) and merge them into one file after the scan.
//
// Lines: "D|<encoded path>" for a folder, "F|<encoded path>" for any other item (the path is the
// item's source path in the collect-line name encoding), and raw lines a derived writer adds.
// The lines are kept until Compact, which writes them (sorted, each once, when asked) to the final
// name through the atomic writer: the final file is absent or whole, never cut short. Nothing is
// written under the temporary name, and a file there is left alone (the consolidated writer's
// temporary name is the file-system job's own image "DCTmp.qdf"). Add takes over the lines of
// another writer's compacted file.
// Safe for concurrent Process calls.
class CFlatDirChangeFile : public CItemConsumer
{
public:
    explicit CFlatDirChangeFile(int64_t llJobId);
    // strMode "w" starts empty; "a" keeps what the final file already holds (read at Compact).
    CFlatDirChangeFile(int64_t llJobId, const std::string& strTempName, const std::string& strFinalName,
                       const std::string& strMode);
    ~CFlatDirChangeFile() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    // Writes the final file (bSort: lines sorted, each once). A writer without a final name has
    // nothing to write: success.
    virtual CZuError Compact(bool bSort);
    // Takes over every line of the other writer's final file, which must be readable: a missing
    // or unreadable file is an error and adds nothing.
    virtual CZuError Add(const CFlatDirChangeFile& other);
    // Paths of this platform have no UNC form: the switch is kept for the callers and changes no
    // line.
    void SetUseUncMoniker(bool bUse) { m_bUseUncMoniker = bUse; }
    bool GetUseUncMoniker() const { return m_bUseUncMoniker; }

    const std::string& GetFileName() const { return m_strFinalName; }
    const std::string& GetTempFileName() const { return m_strTempName; }

protected:
    // Adds one line as it stands (a line feed is added at Compact).
    CZuError WriteRawLine(const std::string& strLine);

private:
    std::string m_strTempName;
    std::string m_strFinalName;
    bool m_bAppend = false;
    bool m_bUseUncMoniker = true;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

typedef std::shared_ptr<CFlatDirChangeFile> CFlatDirChangeFilePtr;
