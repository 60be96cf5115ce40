/*
 * Collects, before a job runs, warnings about settings of its subclient that the job will not act
 * on as a person may expect. The subclient comes from the job's own arguments, and its definition
 * is then compared with the options given. The check for links in the content applies to every job
 * whose subclient can be read; the block-level and SnapDiff checks follow only for a job with the
 * snap option. Each early return hands back what was collected so far.
 */
#include "Host/CHostSubclientWarnings.h"

#include "Base/CShellWord.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CContentLink.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Filer/CFilerFixture.h"

namespace
{
// The first content path of the subclient that no array file system holds; empty when each is held.
std::string ContentNoFileSystemHolds(const CServerFixtures::Record& subclient)
{
    // A description that does not load counts as one that holds nothing, so the first content path
    // is then returned.
    CFilerFixture filer;
    CZuError loaded = CFilerFixture::Load(filer);
    const bool bFiler = !loaded.IsError();
    if (!bFiler)
        FXErrorUtil::Ignore(loaded, FXLOC, "without a filer description no array file system holds the content");
    // Without content there is no path to name, so the result is empty even when no filer
    // description was loaded.
    auto content = subclient.get_child_optional("content");
    if (!content)
        return std::string();
    for (const auto& entry : *content)
    {
        const std::string path = entry.second.data();
        // The filer is asked only when its description was loaded. With /a held and /b and /c not,
        // the result is /b alone.
        if (!bFiler || !filer.FileSystemOf(path))
            return path;
    }
    return std::string();
}
}  // namespace

std::vector<std::string> CHostSubclientWarnings::BeforeTheJob(const std::vector<std::string>& jobArguments)
{
    std::vector<std::string> warnings;
    CCommandLineArguments args(jobArguments);
    std::string app;
    uint32_t uRealmsetId = 0;
    uint32_t uAppNumber = 0;
    // Without a readable subclient id there is no definition to compare with, so the list stays
    // empty.
    if (args.GetOption("a", app).IsError() || !CArguments::ParseApplicationId(app, uRealmsetId, uAppNumber))
        return warnings;
    CZuError unread;
    const CServerFixtures::RecordPtr subclient =
        CServerFixtures::LoadShared(CServerFixtures::SubclientFile(uRealmsetId, uAppNumber), unread);
    if (!subclient)
    {
        FXErrorUtil::Ignore(unread, FXLOC, "the job reports a subclient it cannot read itself");
        return warnings;
    }
    if (auto content = subclient->get_child_optional("content"))
        for (const auto& entry : *content)
        {
            const std::string path = entry.second.data();
            // An empty result means there is nothing to warn about for this path; otherwise each
            // path adds its own warning.
            const std::string link = CContentLink::NotFollowed(*subclient, path);
            if (!link.empty())
                warnings.push_back(link + ": this job backs up " + CContentLink::WhatIsBackedUp(path) + "; " +
                                   CContentLink::Remedy(*subclient, path));
        }
    // An error from GetOption is taken as the option not being given, here and in the two checks
    // below.
    if (args.GetOption("snap").IsError())
        return warnings;
    if (subclient->get<std::string>("options.blockLevelBackup", "0") == "1" && args.GetOption("BlockLevel").IsError())
        warnings.push_back("subclient " + app +
                           " is set for block level (option blockLevelBackup=1), but this catalog is file-level: add "
                           "-BlockLevel for the block-level catalog of its volumes (see --help)");
    const std::string engine = subclient->get<std::string>("options.snapEngine", "");
    // The engine is compared as text, and an unset one is the empty string, which matches neither
    // value.
    if ((engine == "3" || engine == "39") && args.GetOption("amsd").IsError())
    {
        const std::string path = ContentNoFileSystemHolds(*subclient);
        // Empty when every path is held or there is no content; either way SnapDiff is not
        // reported as unused.
        if (!path.empty())
            warnings.push_back("SnapDiff was not used: subclient " + app + " is set for it (option snapEngine=" + engine +
                               "), but no array file system holds its content [" + path +
                               "], so the catalog walks the snapshot whole; describe the file system that holds it: "
                               "skerro-admin filer add --array <array> --name <file system> --source " + CShellWord::Quote(path) +
                               " --path <path on the array>");
    }
    return warnings;
}
