/*
 * Puts a finished snapshot catalog into the index of the snapshot job that made it. The work is a
 * chain of checks that return at the first failure: the command line, the agent home, the
 * subclient, its results folder, then whether the catalog there is finished and whose it is. After
 * these the subclient's index version chooses the writer: CSnapJobIndexV2 indexes the catalog, or
 * CIndexFileStore stores its files. Neither writer is called before the checks have passed.
 */
#include "Platform/Config/CAdminDataMoverCommand.h"

#include <cstdint>
#include <list>
#include <ostream>

#include "Base/FXFile.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/shouldUseIndexingV2.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/Index/CSnapJobIndexV2.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/Services/KJJob.h"

int CAdminDataMoverCommand::Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    CAdminCommandLine line;
    std::string problem;
    if (!line.Parse(args, "data-mover", {{"keep", {{"--app"}, {"--job"}}}}, problem))
        return line.Usage(err, problem);
    // Parse refuses mistakes in the options given, not the absence of one, so presence is tested
    // here.
    if (!line.Has("--app") || !line.Has("--job"))
        return line.Usage(err, "data-mover keep needs --app <r>:<n> and --job <snap job id>");
    const std::string appText = line.Get("--app"), jobText = line.Get("--job");
    uint32_t realmset = 0, app = 0;
    // "2:17" gives realmset 2 and app 17; appText keeps the typed form for the messages.
    if (!CAdminCommandLine::ParseApp("--app", appText, realmset, app, problem))
        return line.Usage(err, problem);
    unsigned long long job = 0;
    if (!line.GetJob("--job", job, problem))
        return line.Usage(err, problem);
    // Runs after the line is parsed, so a malformed line answers 2 whatever state the home is in.
    if (int r = home.Run())
        return r;
    if (!CServerFixtures::FindSubclient(realmset, app))
        return CAdminCommandLine::NoSubclient(err, appText);
    std::string folder;
    CZuError e = KJJob::GetFileSystemResultPathForSubclient(realmset, app, folder);
    if (e.IsError())
        return CAdminCommandLine::Fail(err, CAdminCommandLine::Said(e), e);
    // Only a finished catalog is kept: its reuse file is the last work file it writes.
    const std::string reuse = folder + "/reusecollect.qdf";
    if (!FXFile::DoesFileExist(reuse))
        return CAdminCommandLine::Fail(err, "the results folder [" + folder + "] holds no finished catalog: [" + reuse +
                                                "] is missing; run the snapshot catalog (skerro -snap) of job " + jobText +
                                                " first");
    // The catalog in the folder is the last scan's: its image names the job that wrote it, which
    // is the job asked for, or another job's catalog would be indexed under this one.
    int64_t catalogJob = 0;
    std::string writer;
    const std::string image = folder + "/DCTmp.qdf";
    // Refusal needs a readable image with a positive job: with --job 12, an image of job 11 stops
    // here. The sign is tested before the cast because a negative number would turn into a huge
    // unsigned one.
    if (FXFile::DoesFileExist(image) && !CPathCacheSortedFile::ReadImageWriter(image, catalogJob, writer).IsError() &&
        catalogJob > 0 && static_cast<unsigned long long>(catalogJob) != job)
        return CAdminCommandLine::Fail(err, "the catalog in [" + folder + "] is job " + std::to_string(catalogJob) + "'s, not " +
                                                jobText + "'s; nothing was indexed\n  what to do: run the snapshot catalog of job " +
                                                jobText + " first: skerro -vm <instance> -j " + jobText + " -jt <token> -cn <client> -a " +
                                                appText + " -f <level> -snap --snapRefTime <seconds> -dm <data mover>");
    // The index of the subclient's version holds the catalog: the copy reads it by that version.
    bool indexV2 = false;
    // A nonzero status leaves the version unknown; going on with the initial false would choose
    // the version 1 store.
    if (const int status = shouldUseIndexingV2(realmset, int32_t(app), indexV2))
        return CAdminCommandLine::Fail(err, "cannot tell the index version of subclient " + appText + ": status " +
                                                std::to_string(status));
    if (indexV2)
    {
        CSnapJobIndexV2::SKept kept;
        // GetJob accepts at most 2^63-1, so the cast to int64_t keeps the value.
        e = CSnapJobIndexV2::KeepFromCatalog(static_cast<int64_t>(job), folder, kept);
        if (e.IsError())
            return CAdminCommandLine::Fail(err, "cannot index the catalog of job " + jobText + ": " + CAdminCommandLine::Said(e), e);
        // Each count picks its own singular, as in "1 item (300 bytes) of job 12 on 2 volumes".
        out << "data mover: indexed " << kept.ullItems << (kept.ullItems == 1 ? " item (" : " items (") << kept.llBytes
            << (kept.llBytes == 1 ? " byte) of job " : " bytes) of job ") << job << " on " << kept.volumes.size()
            << (kept.volumes.size() == 1 ? " volume" : " volumes") << (kept.bFilterFile ? ", with its FilterTot.qdf" : "") << "\n";
        return CAdminCommandLine::kDone;
    }
    std::list<std::string> stored;
    // The version 1 path; stored comes back with one entry per kept file, which the message
    // counts.
    e = CIndexFileStore::StoreJobFiles(realmset, app, static_cast<int64_t>(job), folder, stored);
    if (e.IsError())
        return CAdminCommandLine::Fail(err, "cannot keep the catalog's files: " + CAdminCommandLine::Said(e), e);
    out << "data mover: kept " << stored.size() << (stored.size() == 1 ? " file of job " : " files of job ") << job << " in "
        << CIndexFileStore::FolderOf(realmset, app, static_cast<int64_t>(job)) << "\n";
    return CAdminCommandLine::kDone;
}
