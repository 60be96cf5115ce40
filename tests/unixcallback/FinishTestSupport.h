#pragma once
#include <sys/stat.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "support/CTempAgentHome.h"

// A temporary tree for the finishing steps: Root() is a real folder, Results() the job-results
// folder beside the scanned tree.
class CFinishTestTree : public CTempAgentHome
{
public:
    CFinishTestTree();
    const std::string& Root() const { return m_root; }
    const std::string& Results() const { return m_results; }
    // Creates a folder (and its parents) below Root(); returns its full path.
    std::string Folder(const std::string& relative) const;
    // Creates a file below Root() with the given content; returns its full path.
    std::string File(const std::string& relative, const std::string& content = "x") const;

private:
    std::string m_root;
    std::string m_results;
};

// The item of a real path (lstat), named by its source path (the local path when empty).
CItemPtr ItemOf(const std::string& strLocal, const std::string& strSource = std::string());

// The lines of a file.
std::vector<std::string> LinesOf(const std::string& strPath);

// Stands for the end link of a volume chain: every item goes to the collect file and to the
// volume's ancestor writer, and is remembered.
class CFinishEndLink : public CItemConsumer
{
public:
    CFinishEndLink(std::shared_ptr<CFlatCollectFile> ptrCollect, std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors)
        : m_ptrCollect(ptrCollect), m_ptrAncestors(ptrAncestors)
    {
    }
    CZuError Process(const CItemPtr& ptrItem) override;
    std::vector<std::pair<std::string, bool>> Items() const;  // source path, new in image

private:
    std::shared_ptr<CFlatCollectFile> m_ptrCollect;
    std::shared_ptr<CFlatCollectFileWithAncestors> m_ptrAncestors;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, bool>> m_items;
};

// The Unix callback with what its finishing steps need and the other helpers build: scanner
// options with a bag, the Unix file-name factory of a results folder, the ancestor writer, flat
// collect files of the factory's names, output handlers over CFinishEndLink per volume, the
// file-system path enumerator. Output resources are made directly in the base's list.
class CUnixFileNameFactory;

class CFinishCallback : public CUnixScanJobCallback
{
public:
    CFinishCallback(const std::string& strResults, uint32_t uBackupType = 1);

    CBagPtr Bag() const;
    void SetAncestorWriter(std::shared_ptr<CFlatCollectFileWithAncestors> ptr) { m_ptrAncestorConsumer = ptr; }
    std::list<COutputResources>& Resources() { return m_listOutputResources; }
    void SetMapper(ContentMapperAPIPtr ptrMapper) { m_ptrContentMapper = ptrMapper; }
    int32_t Counter() const { return m_nOutputResourcesCount; }
    void SetOutputResourcesCount(int32_t n) { m_nOutputResourcesCount = n; }

    // Adds the output resource of a volume with the next number, its collect file (open, mode
    // "w") and ancestor writer; answers the record's end link, through which items reach both.
    std::shared_ptr<CFinishEndLink> AddVolume(const std::string& strVolume);
    // The collect file of the record with this number.
    std::shared_ptr<CFlatCollectFile> CollectFileOf(int32_t nIndex);

    CZuError GetFlatCollectFile(std::shared_ptr<CItemConsumer>& ptrConsumer, ECollectType eType, int nIndex,
                                const std::string& strMode) override;
    // The handler of the volume whose path is the longest one holding the path (the volume "/"
    // holds "/" only); none when no volume holds it.
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    std::shared_ptr<CPathEnumerator> GetPathEnumertor() override;

    // Paths asked for by GetOutputHandler, in order.
    std::vector<std::string> m_vecHandlerRequests;
    // Per volume path: the end link of its handler.
    std::map<std::string, std::shared_ptr<CFinishEndLink>> m_mapEndLinks;
    std::shared_ptr<CUnixFileNameFactory> m_ptrFactory;
};

// A dir-change index for the test: the paths in the set are in the current image.
class CFinishIndex : public IncrementalDirChange::IIndex
{
public:
    explicit CFinishIndex(std::vector<std::string> vecPresent) : m_vecPresent(std::move(vecPresent)) {}
    CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem) override;
    // The folders of the list were collected in this job.
    CZuError CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int&, int*) override
    {
        CZuError error = CheckIfProcessWithCurrentAttempt(ptrItem);
        bInDirChange = !error.IsError();
        return error;
    }
    CZuError Init(int64_t, const std::string&, std::shared_ptr<ContentMapperAPI>, bool, bool, bool) override
    {
        return CZuError::Success();
    }
    void SetMaxPathLength(uint32_t) override {}
    CZuError SetPreviousBackingFile(const std::string&) override { return CZuError::Success(); }
    void SetIncludeFiles(bool) override {}
    void Close() override {}

private:
    std::vector<std::string> m_vecPresent;
};

// Installs an index for the life of the object.
class CFinishIndexScope
{
public:
    explicit CFinishIndexScope(std::shared_ptr<IncrementalDirChange::IIndex> ptrIndex)
    {
        IncrementalDirChange::SetIndex(ptrIndex);
    }
    ~CFinishIndexScope() { IncrementalDirChange::SetIndex(nullptr); }
};
