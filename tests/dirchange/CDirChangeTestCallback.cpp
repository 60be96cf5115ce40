/*
 * Runs a directory scan inside a test and records what comes out of it. The callback supplies the
 * scan with its output handler, engine, post-process consumer and failure consumer, and Scan
 * starts it over the given paths with the callback's own bag. The recording and denying helpers
 * can be told to fail, for chosen paths or altogether, so that a test can follow the error. Head,
 * consumers and failure switches have to be set before Scan is called.
 */
#include "dirchange/CDirChangeTestCallback.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Scan/IUnixPostProcessConsumerInterface.h"
#include "support/ScanPaths.h"

namespace dirchangetest
{
CZuError CRecordingPostProcess::Prepare(std::shared_ptr<CScanJobCallback> ptrCallback)
{
    prepared = ptrCallback != nullptr;
    return CZuError::Success();
}

CZuError CRecordingPostProcess::Process(const std::string& strPath, uint64_t ullSize, std::shared_ptr<CItem> ptrItem, int32_t nKind)
{
    // A refused path returns before the recording, so it never shows up in handed.
    if (failAt.count(strPath))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "refused [%s]", strPath.c_str());
    handed.push_back(SHandOver{strPath, ullSize, nKind, ptrItem});
    return CZuError::Success();
}

CZuError CDenyingEnumerator::GetItemByPath(const std::string& strLocalPath, const std::string& strSourcePath, CItemPtr& ptrItem)
{
    // The match is on the source path, not the local one, and the error carries EACCES as a real
    // permission failure would.
    if (deny.count(strSourcePath))
        return FXErrorUtil::ErrorErrNo(FXLOC, EACCES, "denied [%s]", strSourcePath.c_str());
    return CBasicPathEnumerator::GetItemByPath(strLocalPath, strSourcePath, ptrItem);
}

CZuError CFailureList::Process(const CItemPtr& ptrItem)
{
    if (refuse)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "refused");
    // Stays 0 if the read below sets nothing, since its result is not checked.
    int32_t nCode = 0;
    ptrItem->GetItemBag()->TryRead("errorCode", nCode);
    // Scan can run several threads, so the list is guarded; the item is read before the lock is
    // taken.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_items.emplace_back(ptrItem->GetSourceFullyQualifiedItemName(), nCode);
    return CZuError::Success();
}

std::vector<std::pair<std::string, int32_t>> CFailureList::Items() const
{
    // Returns a copy made under the lock, which stays valid while further failures are added.
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_items;
}

CDirChangeTestCallback::CDirChangeTestCallback() : bag(std::make_shared<CBag>())
{
    // A constructor cannot return the error, so it is reported as a test failure.
    const CZuError error = SetScannerConfigurationBag(bag);
    EXPECT_FALSE(error.IsError()) << error.AsString();
}

CZuError CDirChangeTestCallback::GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>& ptrHandler)
{
    // The name is ignored: every handler feeds the same consumer chain in head.
    ptrHandler = std::make_shared<CConsumerOutputHandler>(head);
    return CZuError::Success();
}

CZuError CDirChangeTestCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    listEngines.clear();
    listEngines.push_back(std::make_shared<CFindFirstScanEngine>());
    return CZuError::Success();
}

std::shared_ptr<IPostProcessConsumerInterface> CDirChangeTestCallback::GetPostProcessConsumerInterface()
{
    // This switch takes precedence over a postProcess that is also set.
    if (unixPostProcess)
        return std::make_shared<IUnixPostProcessConsumerInterface>();
    return postProcess;
}

CZuError CDirChangeTestCallback::GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer)
{
    // Without a failure list the base class decides where failures go.
    if (failures)
    {
        ptrConsumer = failures;
        return CZuError::Success();
    }
    return CScanJobCallback::GetScanFailureConsumer(ptrConsumer);
}

CZuError CDirChangeTestCallback::Scan(const std::vector<std::string>& paths, int threads)
{
    // The bag is the one registered in the constructor, so values a test puts into it reach both
    // the callback and the scan.
    return ScanPaths(*this, std::make_shared<CWorkUnitManager>(7), bag, std::make_shared<CBag>(), paths, threads);
}
}  // namespace dirchangetest
