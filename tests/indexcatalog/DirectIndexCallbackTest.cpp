/*
 * Checks how the snapshot catalog callback hands out index transmitters by source volume and how
 * it stops them. The fixture prepares a job, its configuration bag and a map from archive file to
 * volume; the tests then request transmitters, finalise, and count the Start and Stop calls in the
 * job's journal. Failures are scripted per job id, so they have to be set before the call they
 * should hit and cleared afterwards.
 */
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
#include "Scan/CScanJobSnapCatalogDirectIndexCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kJob = 8803;

struct DirectIndexFixture
{
    CTempAgentHome home{"directidx"};
    CBagPtr bag;
    std::shared_ptr<CScanJobSnapCatalogDirectIndexCallback> callback =
        std::make_shared<CScanJobSnapCatalogDirectIndexCallback>();

    // Uses EXPECT throughout because the fatal ASSERT macros cannot be used in a constructor.
    DirectIndexFixture()
    {
        CJobJournal::SetCurrentJobId(kJob);
        EXPECT_FALSE(CAgentHome::EnsureFolder(CAgentHome::JobDirectory(kJob)).IsError());
        std::shared_ptr<CScannerOptions> options;
        EXPECT_FALSE(callback->GetScannerOptionsInstance(options).IsError());
        // The spare bag keeps the writes below from dereferencing null when no options object was
        // delivered.
        bag = options ? options->GetConfigurationBag() : std::make_shared<CBag>();
        // Differs from the volumes' files 5001 and 5002, so a transmitter that overwrote the job's
        // own id would be noticed.
        SXScannerConfigurationBagId::idArchiveFileId.Write(*bag, uint64_t(9000));
        bag->Write(CSolrTransmitter::kJobResultsDirOption, home.Path() + "/results");
        callback->SetJobId(kJob);
        EXPECT_FALSE(callback->initJobControl("").IsError());
        callback->SetSnapArchFileSourcePathMap({{5001, "/vol1"}, {5002, "/vol2"}});
    }
    ~DirectIndexFixture() { CJobJournal::SetCurrentJobId(0); }

    // The pointer must be set exactly when the call succeeds. It is dropped on return, so the
    // later Stop calls come from what the callback itself keeps.
    CZuError Acquire(const std::string& volume)
    {
        CSolrTransmitterPtr transmitter;
        CZuError error = callback->GetIdxTransmitterInstanceBySourceVolume(volume, transmitter);
        EXPECT_EQ(error.IsError(), transmitter == nullptr) << volume;
        return error;
    }
    size_t Calls(const std::string& call) const { return CJobJournal::ReadCalls(kJob, call).size(); }
};
}  // namespace

// Requests for one volume (also through another text of the same path) share one started
// transmitter that indexes the volume's own archive file; the job's "aFileID" stays; a volume
// missing from the archive-file map gets nothing; finalising stops once per granted request.
TEST(DirectIndexCallbackTest, OneTransmitterPerVolumeStoppedPerRequest)
{
    DirectIndexFixture f;
    for (const char* volume : {"/vol1", "/vol1/", "/vol2"})
        EXPECT_FALSE(f.Acquire(volume).IsError()) << volume;
    CZuError missing = f.Acquire("/elsewhere");
    EXPECT_TRUE(FXErrorUtil::IsWin32(missing, FXWin32::kNotFound)) << missing.AsString();

    const std::vector<std::string> starts = CJobJournal::ReadCalls(kJob, "SolrTransmitter::Start");
    // Three granted requests but two starts, because "/vol1" and "/vol1/" are the same volume.
    ASSERT_EQ(2u, starts.size());
    EXPECT_NE(std::string::npos, starts[0].find(CIdxLogWriterInitArchiveFile::DocumentFileName(5001)));
    EXPECT_NE(std::string::npos, starts[1].find(CIdxLogWriterInitArchiveFile::DocumentFileName(5002)));
    uint64_t archiveFile = 0;
    EXPECT_FALSE(SXScannerConfigurationBagId::idArchiveFileId.Read(*f.bag, archiveFile).IsError());
    EXPECT_EQ(9000u, archiveFile);

    EXPECT_FALSE(f.callback->FinalizeIdxTransmitter().IsError());
    // Two stops for "/vol1" and one for "/vol2"; the refused "/elsewhere" adds none.
    EXPECT_EQ(3u, f.Calls("SolrTransmitter::Stop"));
    // A volume missing from the map is an error for its caller but does not mark the
    // initialisation as failed.
    EXPECT_FALSE(f.callback->IsIdxTransmitterInitFailed());
}

// A transmitter that cannot start is tried again on the next request, but the volume's earlier
// items went unindexed: finalising fails with the stored text. A stop that fails does not keep
// the other transmitters from stopping.
TEST(DirectIndexCallbackTest, StartAndStopFailuresReachThePostCleanup)
{
    {
        DirectIndexFixture f;
        ASSERT_FALSE(CJobScript::ScriptFailure(kJob, "SolrTransmitter::Start", 7, "index unreachable").IsError());
        EXPECT_TRUE(f.Acquire("/vol1").IsError());
        EXPECT_TRUE(f.callback->IsIdxTransmitterInitFailed());
        // Lifts the scripted failure, so the next request can start a transmitter.
        CJobScript::Clear(kJob);
        EXPECT_FALSE(f.Acquire("/vol1").IsError());
        // The later success does not erase the first failure: its text comes back here, although
        // the one granted transmitter is still stopped.
        CZuError error = f.callback->FinalizeIdxTransmitter();
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("index unreachable")) << error.AsString();
        EXPECT_EQ(1u, f.Calls("SolrTransmitter::Stop"));
    }
    {
        DirectIndexFixture f;
        // Both blocks use the same job id, so the journal is emptied to keep the Stop call above
        // out of the count below.
        CJobJournal::Remove(kJob);
        EXPECT_FALSE(f.Acquire("/vol1").IsError());
        EXPECT_FALSE(f.Acquire("/vol2").IsError());
        // Scripted after both requests, so two transmitters are running when stopping begins to
        // fail.
        ASSERT_FALSE(CJobScript::ScriptFailure(kJob, "SolrTransmitter::Stop").IsError());
        EXPECT_TRUE(f.callback->FinalizeIdxTransmitter().IsError());
        EXPECT_EQ(2u, f.Calls("SolrTransmitter::Stop"));
        // The failure script belongs to the job id and not to the fixture, so it is taken back
        // here.
        CJobScript::Clear(kJob);
    }
}
