#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/Storage/CCompareContentContainersCallback.h"
#include "Scan/CIncrFlatCollectFile.h"

// Writes what the comparison of the current change store (Index 2) with the previous one
// (Index 1) finds into the deleted-items collect file: "??D" + path for a deleted folder (its
// contents are not reported), "??d" + path for a deleted file, an ordinary collect line (start
// "*??", the file's size from its document) for a new folder (whose files are then reported) and
// for a new file, unless the scan selected it (its row holds the collect mark). Paths are in the
// collect-line name encoding (escapeFileName). A new file is
// noted to be marked collected in the store only after its line was written (the store writes
// the marks once the comparison is done, CSQLiteDirchange::WriteCollectMarks); a file already
// marked is skipped, so it is collected once.
// Every write is checked: a collect file that is not set or not open is 774 "Cannot write to the
// Collect File", and a failed write or note ends the comparison. With an ancestor writer, each
// new item's ancestor folders go to it, as the flat road's comparison hands them on.
// A folder above the content (a folder row the store holds only as the folder of a content root,
// see SetContentRoots) is no item of the job: it gets no line, new or deleted, and its files -
// content roots themselves - are judged as any others.
class CContentContainerComparisonCallback : public KJ::CCompareContentContainersCallback
{
public:
    explicit CContentContainerComparisonCallback(const CIncrFlatCollectFilePtr& ptrCollectFile);
    ~CContentContainerComparisonCallback() override;

    // The two-string forms are not supported: Win32 50.
    CZuError OnFolderInIndex1(const std::string& strPath, const std::string& str2) override;
    CZuError OnFolderInIndex1(const std::string& strPath, const std::string& str2, bool& bDescend) override;
    CZuError OnFileInIndex1(const std::string& strPath, const std::string& str2, const std::string& str3,
                            const std::string& str4) override;
    CZuError OnFolderInIndex2(const std::string& strPath, const std::string& str2) override;
    CZuError OnFolderInIndex2(const std::string& strPath, const std::string& str2, bool& bDescend) override;
    CZuError OnFileInIndex2(const std::string& strPath, const std::string& str2, const std::string& str3,
                            const std::string& strMetadata) override;

    // The job's ancestor writer, which records the ancestor folders of each new item.
    void SetAncestorWriter(const std::shared_ptr<CFlatCollectFileWithAncestors>& ptrAncestors) { m_ptrAncestors = ptrAncestors; }

    // The job's content roots (CPhaseWorkFiles::ContentRootOf): a folder that holds one of them
    // and lies in none is above the content. None given: no folder is.
    void SetContentRoots(const std::vector<std::string>& roots) { m_roots = roots; }
    bool IsAboveContent(const std::string& strFolder) const;

    // What the new-item lines hand to the backup: items (folders among them) and file bytes.
    int64_t GetNewItems() const { return m_llNewItems; }
    uint64_t GetNewFolders() const { return m_ullNewFolders; }
    uint64_t GetNewBytes() const { return m_ullNewBytes; }

private:
    CZuError WriteLine(const std::string& strLine);
    CZuError WriteNewItem(const std::string& strPath, bool bFolder, uint64_t ullSize);

    CIncrFlatCollectFilePtr m_ptrCollectFile;
    std::vector<std::string> m_roots;
    std::shared_ptr<CFlatCollectFileWithAncestors> m_ptrAncestors;
    int64_t m_llNewItems;
    uint64_t m_ullNewFolders;
    uint64_t m_ullNewBytes;
};
