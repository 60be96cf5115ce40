#include "Platform/Config/CAdminDataMoverCommand.h"

#include <cstdint>
#include <list>
#include <ostream>

#include "Base/FXFile.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/Services/KJJob.h"

namespace
{
const int kDone = 0;
const int kFailed = 1;
const int kUsage = 2;

const char kSynopsis[] = "data-mover keep --app <r>:<n> --job <snap job id>";

int Usage(std::ostream& err, const std::string& problem)
{
    err << "skerro-admin: " << problem << "\n";
    err << "Run \"skerro-admin data-mover --help\" for its options.\n";
    return kUsage;
}

int Fail(std::ostream& err, const std::string& problem)
{
    err << "skerro-admin: " << problem << "\n";
    return kFailed;
}
}  // namespace

int CAdminDataMoverCommand::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 6 || args[1] != "keep")
        return Usage(err, std::string("data-mover needs: ") + kSynopsis);
    std::string appText, jobText;
    for (size_t i = 2; i + 1 < args.size(); i += 2)
    {
        std::string* pValue = args[i] == "--app" ? &appText : args[i] == "--job" ? &jobText : nullptr;
        if (!pValue || !pValue->empty())
            return Usage(err, "data-mover keep takes --app and --job once each: " + std::string(kSynopsis));
        *pValue = args[i + 1];
    }
    uint32_t realmset = 0, app = 0;
    if (!ApplicationId::ParseIdText(appText, realmset, app) || appText.find_first_not_of("0123456789:") != std::string::npos)
        return Usage(err, "--app needs <realmset>:<number>, for example 2:17");
    uint64_t job = 0;
    if (!CArguments::ParseWholeNumber(jobText, uint64_t(INT64_MAX), job) || job == 0)
        return Usage(err, "--job takes a positive whole number, not [" + jobText + "]");
    if (!CServerFixtures::FindSubclient(realmset, app))
        return Fail(err, "no subclient " + appText + " (skerro-admin subclient add defines it)");
    std::string folder;
    CZuError e = KJJob::GetFileSystemResultPathForSubclient(realmset, app, folder);
    if (e.IsError())
        return Fail(err, e.AsString(eErrorOutputText));
    // Only a finished catalog is kept: its reuse file is the last work file it writes.
    const std::string reuse = folder + "/reusecollect.qdf";
    if (!FXFile::DoesFileExist(reuse))
        return Fail(err, "the results folder [" + folder + "] holds no finished catalog: [" + reuse +
                             "] is missing; run the snapshot catalog (skerro -snap) of job " + jobText + " first");
    std::list<std::string> stored;
    e = CIndexFileStore::StoreJobFiles(realmset, app, static_cast<int64_t>(job), folder, stored);
    if (e.IsError())
        return Fail(err, "cannot keep the catalog's files: " + e.AsString(eErrorOutputText));
    out << "data mover: kept " << stored.size() << " files of job " << job << " in "
        << CIndexFileStore::FolderOf(realmset, app, static_cast<int64_t>(job)) << "\n";
    return kDone;
}
