#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/IndexTransmitter/CIdxLogWriterInitArchiveFile.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/BlockLevel/OfflineCatalog/CScanJobBlkLvlCatalogCallback.h"
#include "Scan/CBackupJobTypeEvaluatorV2.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kJob = 8804;

CVolumeInfoPtr Volume(const std::string& name, uint64_t archiveFile)
{
    CVolumeInfoPtr volume = std::make_shared<CVolumeInfo>();
    volume->strVolumeName = name;
    volume->ullPseudoSnapArchiveFileId = archiveFile;
    return volume;
}

struct BlkLvlCallbackFixture
{
    CTempAgentHome home{"blkcatcb"};
    CBagPtr bag;
    std::shared_ptr<CScanJobBlkLvlCatalogCallback> callback = std::make_shared<CScanJobBlkLvlCatalogCallback>();

    BlkLvlCallbackFixture()
    {
        CJobJournal::SetCurrentJobId(kJob);
        EXPECT_FALSE(CAgentHome::EnsureFolder(CAgentHome::JobDirectory(kJob)).IsError());
        std::shared_ptr<CScannerOptions> options;
        EXPECT_FALSE(callback->GetScannerOptionsInstance(options).IsError());
        bag = options ? options->GetConfigurationBag() : std::make_shared<CBag>();
        bag->Write(CSolrTransmitter::kJobResultsDirOption, home.Path() + "/results");
        SXScannerConfigurationBagId::idBackupType.Write(*bag, uint32_t(4));
        callback->SetJobId(kJob);
        EXPECT_FALSE(callback->initJobControl("").IsError());
        // Two records of one name: the first one's archive file counts.
        callback->SetVolumeInfoList({Volume("/data/", 61), Volume("/data", 62), Volume("/data/", 63)});
    }
    ~BlkLvlCallbackFixture() { CJobJournal::SetCurrentJobId(0); }
};
}  // namespace

// One transmitter per exact volume name, indexing the first record's pseudo-snapshot archive
// file; a name the volume list lacks gets none; each transmitter is stopped once.
TEST(BlkLvlCatalogCallbackTest, OneTransmitterPerExactVolumeName)
{
    BlkLvlCallbackFixture f;
    for (const char* volume : {"/data/", "/data/", "/data"})
    {
        CSolrTransmitterPtr transmitter;
        { CZuError e = f.callback->InitIdxTransmitterInstance(volume, transmitter); EXPECT_FALSE(e.IsError()) << volume << e.AsString(); }
        EXPECT_TRUE(transmitter) << volume;
    }
    CSolrTransmitterPtr none;
    CZuError missing = f.callback->InitIdxTransmitterInstance("/other/", none);
    EXPECT_TRUE(FXErrorUtil::IsWin32(missing, FXWin32::kErrorsEncountered)) << missing.AsString();
    EXPECT_FALSE(none);

    const std::vector<std::string> starts = CJobJournal::ReadCalls(kJob, "SolrTransmitter::Start");
    ASSERT_EQ(2u, starts.size());
    EXPECT_NE(std::string::npos, starts[0].find(CIdxLogWriterInitArchiveFile::DocumentFileName(61)));
    // "/data" is the scan's name of the volume "/data/": the first such record counts.
    EXPECT_NE(std::string::npos, starts[1].find(CIdxLogWriterInitArchiveFile::DocumentFileName(61)));
    EXPECT_TRUE(f.callback->IsIdxTransmitterInitFailed());  // the missing volume
    f.callback->SetIdxTransmitterInitFailed(false);
    EXPECT_FALSE(f.callback->FinalizeIdxTransmitter().IsError());
    EXPECT_EQ(2u, CJobJournal::ReadCalls(kJob, "SolrTransmitter::Stop").size());
}

// The next phase gets exactly " -BlkOfflineCat" in place of the job's arguments; the items are
// judged by the second-version evaluator with the job's backup type.
TEST(BlkLvlCatalogCallbackTest, NextPhaseArgumentsAndEvaluator)
{
    BlkLvlCallbackFixture f;
    std::string text;
    QDJobStrCatAction action = JMCONCAT;
    EXPECT_FALSE(f.callback->GetNextPhaseArguments(text, action).IsError());
    EXPECT_EQ(" -BlkOfflineCat", text);
    EXPECT_EQ(JMSTRSET, action);

    std::shared_ptr<CBackupJobTypeEvaluator> evaluator;
    EXPECT_FALSE(f.callback->GetBackupJobTypeEvaluator(nullptr, evaluator).IsError());
    EXPECT_TRUE(std::dynamic_pointer_cast<CBackupJobTypeEvaluatorV2>(evaluator));
}
