/*
 * Builds a small consumer chain around the Unix callback, so that tests can see which items its
 * links let through. Scan hands the callback to the path walker; the output handler it supplies
 * puts the links requested by the bag in front of the shared recording end. Bag settings must
 * therefore be written before the links are made. All handlers of one callback record into the
 * same end, whose sets are guarded by one mutex, and LinkKinds walks a finished chain to tell its
 * make-up.
 */
#include "unixcallback/LinksTestSupport.h"

#include <typeinfo>

#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/CExtentLevelBackupConsumer.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSkipFSConsumer.h"
#include "Scan/Unix/CUserCentricSkipConsumer.h"
#include "support/ScanPaths.h"

namespace linkstest
{
CZuError CRecordingEnd::Process(const CItemPtr& ptrItem)
{
    bool bMarked = false;
    // The result of the read is not looked at, so the initial false is what counts when the read
    // stores nothing.
    ptrItem->GetItemBag()->TryRead("ExtentQualifiedFile", bMarked);
    std::lock_guard<std::mutex> guard(m_lock);
    m_paths.insert(ptrItem->GetLocalFullyQualifiedItemName());
    if (bMarked)
        m_extentMarked.insert(ptrItem->GetLocalFullyQualifiedItemName());
    return CZuError::Success();
}

std::set<std::string> CRecordingEnd::Paths() const
{
    // Returns a copy made under the lock, so the caller can go through it while scan threads still
    // add paths.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_paths;
}

std::set<std::string> CRecordingEnd::ExtentMarked() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_extentMarked;
}

CLinksCallback::CLinksCallback(const std::string& strResultsFolder)
{
    m_ptrScannerOptions = std::make_shared<CScannerOptions>();
    if (!strResultsFolder.empty())
        m_ptrFileNameFactory = std::make_shared<CFileNameFactory>(2, strResultsFolder);
}

CBagPtr CLinksCallback::Bag() const
{
    return m_ptrScannerOptions->GetConfigurationBag();
}

CZuError CLinksCallback::AddUnixLinks(const std::string& strVolume, CItemConsumerPtr& ptrHead)
{
    // Each step gets the head by reference and may put its link in front, so the link added last
    // meets an item first: user-centric, skip-file-system, extent-level, then the end. The first
    // error stops the later steps.
    CZuError error = CreateAndAddExtentLevelBackupConsumer(ptrHead);
    if (!error.IsError())
        error = CreateAndAddSkipFSConsumer(strVolume, ptrHead);
    if (!error.IsError())
        error = CreateAndAddUserCentricSkipConsumer(ptrHead);
    return error;
}

CZuError CLinksCallback::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    // A local copy of the pointer: adding links moves this head, while the member keeps pointing
    // at the recording end.
    CItemConsumerPtr ptrHead = end;
    CZuError error = AddUnixLinks(strVolume, ptrHead);
    if (error.IsError())
        return error;
    ptrHandler = std::make_shared<CConsumerOutputHandler>(ptrHead);
    return CZuError::Success();
}

CZuError CLinksCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    listEngines.clear();
    listEngines.push_back(std::make_shared<CFindFirstScanEngine>());
    return CZuError::Success();
}

CZuError CLinksCallback::Scan(const std::vector<std::string>& paths, int nThreads)
{
    return ScanPaths(*this, paths, nThreads);
}

std::vector<std::string> LinkKinds(const CItemConsumerPtr& ptrHead)
{
    std::vector<std::string> kinds;
    CItemConsumerPtr ptrCurrent = ptrHead;
    while (ptrCurrent && !std::dynamic_pointer_cast<CRecordingEnd>(ptrCurrent))
    {
        if (std::dynamic_pointer_cast<CUserCentricSkipConsumer>(ptrCurrent))
            kinds.push_back("userCentric");
        else if (std::dynamic_pointer_cast<CSkipFSConsumer>(ptrCurrent))
            kinds.push_back("skipFS");
        else if (std::dynamic_pointer_cast<CExtentLevelBackupConsumer>(ptrCurrent))
            kinds.push_back("extent");
        else
        {
            // For a reference to a polymorphic object, typeid gives the run-time class; the text
            // of name() depends on the compiler.
            const CItemConsumer& link = *ptrCurrent;
            kinds.push_back(typeid(link).name());
        }
        // A consumer that is not a chain link has no successor to ask for, so it is listed and
        // then ends the walk.
        CItemConsumerChain* pChain = dynamic_cast<CItemConsumerChain*>(ptrCurrent.get());
        ptrCurrent = pChain ? pChain->GetNextConsumer() : CItemConsumerPtr();
    }
    return kinds;
}
}  // namespace linkstest
