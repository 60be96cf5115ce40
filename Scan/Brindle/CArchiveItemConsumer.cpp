#include "Scan/Brindle/CArchiveItemConsumer.h"

#include "Base/CAtomicFileWriter.h"
#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Scan/Brindle/CStubCandidateConsumer.h"
#include "Scan/Brindle/CStubPruningConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CArchiveItemConsumer::CArchiveItemConsumer(int64_t llJobId, const std::string& strFileName, const std::string& strMode,
                                           bool bBackupOnly, const CItemEvaluatorPtr& ptrPreFilter,
                                           const CItemConsumerPtr& ptrDirChange, const CItemEvaluatorPtr& ptrArchiveEvaluator,
                                           const CItemConsumerPtr& ptrStubCollect, const CItemEvaluatorPtr& ptrBackupEvaluator,
                                           const CItemEvaluatorPtr& ptrRestubEvaluator,
                                           const std::shared_ptr<CFlatCollectFileWithAncestors>& ptrAncestors,
                                           const CItemConsumerPtr& ptrPruner, const CBagPtr& ptrBag)
    : CUnixFlatCollectFile(llJobId, strFileName, strMode),
      m_bBackupOnly(bBackupOnly),
      m_ptrPreFilter(ptrPreFilter),
      m_ptrDirChange(ptrDirChange),
      m_ptrArchiveEvaluator(ptrArchiveEvaluator),
      m_ptrStubCollect(ptrStubCollect),
      m_ptrBackupEvaluator(ptrBackupEvaluator),
      m_ptrRestubEvaluator(ptrRestubEvaluator),
      m_ptrAncestors(ptrAncestors),
      m_ptrPruner(ptrPruner),
      m_ptrStubPruner(std::dynamic_pointer_cast<CStubPruningConsumer>(ptrPruner)),
      m_ptrBag(ptrBag)
{
    if (m_ptrBag)
    {
        idBrindlePOCMode.TryRead(*m_ptrBag, m_bPOC);
        idOnDemandAdHocBackup.TryRead(*m_ptrBag, m_bAdHoc);
    }
    LOG(0, "Brindle archiving running in %s mode", m_bPOC ? "POC" : "regular");
    LOG(0, "This job will backup stubs");
}

CArchiveItemConsumer::~CArchiveItemConsumer() {}

CZuError CArchiveItemConsumer::Collect(const CItemPtr& ptrItem)
{
    CZuError error = CUnixFlatCollectFile::Process(ptrItem);
    ptrItem->setSelected();
    return error;
}

CZuError CArchiveItemConsumer::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    if (m_ptrPreFilter && !m_ptrPreFilter->IsSelected(ptrItem))
        return CZuError::Success();

    CZuError outcome;
    bool bHandled = false;
    bool bStub = ptrItem->IsOffline();
    if (ptrItem->IsFolder())
    {
        const bool bSelected = !m_bBackupOnly && m_ptrBackupEvaluator && m_ptrBackupEvaluator->IsSelected(ptrItem);
        if (bSelected || ptrItem->isNewInImage())
            outcome = Collect(ptrItem);
        bHandled = true;
    }
    else
    {
        const bool bRegular = ptrItem->IsRegularFile();
        const bool bCandidate = !bStub && bRegular && m_ptrArchiveEvaluator && m_ptrArchiveEvaluator->IsSelected(ptrItem);
        // The archive evaluator marks the stubs it meets offline; with pruning on, every regular
        // file is tested, so that stubs are pruned on any volume and after the quota is met.
        bStub = bStub || ptrItem->IsOffline();
        if (!bStub && !bCandidate && bRegular && m_ptrStubPruner && m_ptrStubPruner->IsStub(ptrItem))
        {
            ptrItem->SetOffline(true);
            bStub = true;
        }
        LOG(3, "Item[%s] ArchiveCandidate=[%s], Stub=[%s], RegularFile=[%s]", ptrItem->GetLocalFullyQualifiedItemName().c_str(),
            bCandidate ? "YES" : "NO", bStub ? "YES" : "NO", bRegular ? "YES" : "NO");
        if (bStub && m_ptrPruner)
        {
            CZuError pruned = m_ptrPruner->Process(ptrItem);
            if (!pruned.IsError())
                return CZuError::Success();
            LOG(7, "%s", pruned.AsString(eErrorOutputText).c_str());
            idItemExtentQualifiedFile.Write(*ptrItem->GetItemBag(), false);
        }
        const bool bRestub = bCandidate && m_ptrRestubEvaluator && m_ptrRestubEvaluator->IsSelected(ptrItem);
        if (m_bBackupOnly)
        {
            if (bCandidate || bStub)
            {
                if (!(bCandidate && bRestub) && m_ptrBackupEvaluator && m_ptrBackupEvaluator->IsSelected(ptrItem))
                {
                    outcome = Collect(ptrItem);
                    bHandled = true;
                }
                if (bCandidate)
                    bHandled = true;
            }
        }
        else if (!bRestub && m_ptrBackupEvaluator && m_ptrBackupEvaluator->IsSelected(ptrItem))
        {
            outcome = Collect(ptrItem);
            bHandled = true;
        }

        if (bCandidate)
        {
            const char* reason = m_bPOC ? "IsInPOCMode"
                                        : m_bBackupOnly ? "BackupOnlyArchiveCandidate"
                                                        : m_bAdHoc ? "AdHocJob" : (!bHandled ? "IsOnlyArchiveCandidate" : nullptr);
            if (!reason)
            {
                LOG(3, "%s is selected for Archive but not added to StubCollect because it is a backup candidate.",
                    ptrItem->GetLocalFullyQualifiedItemName().c_str());
            }
            else
            {
                LOG(3, "Adding %s to StubCollect, reason=[%s]", ptrItem->GetLocalFullyQualifiedItemName().c_str(), reason);
                if (m_ptrStubCollect)
                {
                    CZuError error = m_ptrStubCollect->Process(ptrItem);
                    if (error.IsError())
                        return error.Push(FXLOC);
                }
            }
        }
    }

    if (bHandled && !outcome.IsError() && m_ptrAncestors)
        FXErrorUtil::Ignore(m_ptrAncestors->Process(ptrItem), FXLOC, "ancestors are a help to the backup, not a record");
    if (m_ptrDirChange && !(m_bBackupOnly && !ptrItem->IsFolder() && !bHandled && !bStub))
        FXErrorUtil::Ignore(m_ptrDirChange->Process(ptrItem), FXLOC, "the dir-change writer reports its own failures");
    if (outcome.IsError())
        return outcome.Push(FXLOC);
    return CZuError::Success();
}

uint64_t CArchiveItemConsumer::GetStubbingCandidateCount() const
{
    return m_ptrStubCollect ? m_ptrStubCollect->getProcessedItemsCount() : 0;
}

CZuError CArchiveItemConsumer::CompactStubCollectFile(CAtomicFileWriter& consolidated)
{
    std::shared_ptr<CStubCandidateConsumer> ptrStubCollect = std::dynamic_pointer_cast<CStubCandidateConsumer>(m_ptrStubCollect);
    if (!ptrStubCollect)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed CItemConsumer->CStubCandidateConsumer");
    CZuError error = ptrStubCollect->Close();
    if (error.IsError())
        return error.Push(FXLOC);
    const std::string& strFile = ptrStubCollect->GetFileName();
    CFileLineReader reader;
    error = reader.Open(strFile, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC, "%s", strFile.c_str());
    std::string strLine;
    while (reader.Next(strLine))
    {
        strLine += '\n';
        error = consolidated.Write(strLine);
        if (error.IsError())
            return error.Push(FXLOC, "Error while writing %s to StubCollect.qdf", strFile.c_str());
    }
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "read(%s)", strFile.c_str());
    return CZuError::Success();
}

void CArchiveItemConsumer::RemoveStubCollectFile()
{
    std::shared_ptr<CFlatCollectFile> ptrStubCollect = std::dynamic_pointer_cast<CFlatCollectFile>(m_ptrStubCollect);
    if (ptrStubCollect)
        FXErrorUtil::Ignore(FXFile::RemoveFile(ptrStubCollect->GetFileName()), FXLOC,
                            "its lines are in the consolidated file already");
}

CZuError CArchiveItemConsumer::ProcessBackupOnlyArchiveIndexingResult(const CItemPtr& ptrItem)
{
    CZuError error = CUnixFlatCollectFile::Process(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    ptrItem->setSelected();
    if (m_ptrDirChange)
        FXErrorUtil::Ignore(m_ptrDirChange->Process(ptrItem), FXLOC, "the dir-change writer reports its own failures");
    return CZuError::Success();
}
