// The advice a person gets with an error ("what to do: ..."), for each error the scan and its
// stand-ins advise on, made by the function that really makes it: the advice follows what the
// error carries where it is made. The same words made anew without that get no advice, so no
// advice hangs on the words of a message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Host/CHostFailureWords.h"
#include "Host/CHostVirtualServer.h"
#include "Platform/IndexServer/CIndexServerFixture.h"
#include "Platform/IndexServer/CSolrItemCallBack.h"
#include "Platform/ScanEngine/CFolderWalker.h"
#include "Platform/Storage/CSnapJobFixture.h"
#include "Scan/Brindle/CScanJobFileArchivingDelete.h"
#include "Scan/CDirectiveFile.h"
#include "Scan/CFileScan.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanJobHYVAnalyticsCallback.h"
#include "Scan/CScanJobProxyClient.h"
#include "Scan/CScanJobSnapCatalog.h"
#include "Scan/CSnapBackupIdxV1.h"
#include "Scan/CSnapBackupIdxV2.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/Lorestack/LorestackCallback.h"
#include "Scan/Solr/SolrCloud/CSolrCloudScanEngine.h"
#include "Scan/Solr/SolrCloud/CSolrCloudScanner.h"
#include "Scan/Unix/Brindle/CUnixScanJobFileSystemBrindle.h"
#include "Scan/Unix/CShareFailureRecords.h"
#include "support/CTempAgentHome.h"

namespace
{
// Both constants go to the producers and to WhatToDo, while the expected texts below spell their
// values out, as in "--app 2:17" and "--name c1". A change here has to be made in those texts too.
const char* const kApp = "2:17";
const char* const kClient = "c1";

// The same number and words as `error`, made anew: nothing of what it advised.
CZuError SameWords(const CZuError& error)
{
    // Each further frame is put in front of what is there: the frames "a", "b", "c" become "c: b:
    // a".
    std::string text;
    for (const std::string& frame : error.GetTexts())
        text = text.empty() ? frame : frame + ": " + text;
    // An error whose Win32 number is 0 gets kFunctionFailed, so that the copy is still an error.
    // The text goes through "%s" because a percent sign in it would otherwise be read as a format.
    return FXErrorUtil::ErrorWin32(FXLOC, FXErrorUtil::GetWin32(error) ? FXErrorUtil::GetWin32(error) : FXWin32::kFunctionFailed,
                                   "%s", text.c_str());
}

// The cause handed to producers that wrap another error. It has a number and words only, so the
// advice a case expects has to come from what the producer adds.
CZuError Failed() { return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "%s", "the call failed"); }

// Takes no item: the collections listed here have none.
struct SNoItems : CSolrItemCallBack
{
    // Adds no error of its own, so the failure the collection case passes on is the one of the
    // listing itself.
    CZuError OnItem(std::shared_ptr<FileDetail>) override { return CZuError::Success(); }
};

// One error and a part of its advice. `make` is a function, so the error is made inside the loop
// under the case's trace, and a fixture that a case needs lives just for that call. `advice` is
// searched for within the advice and need not be the whole of it.
struct SCase
{
    const char* name;
    std::function<CZuError()> make;
    std::string advice;  // what the advice holds
};
}  // namespace

// Every case is checked both ways: the error as made must give one piece of advice that holds the
// expected text, and its copy from SameWords must give none. The second half fails if advice is
// ever chosen by matching number and message text.
TEST(AdviceOfProducers, EachAdvisedErrorGetsItsAdviceAndItsWordsAloneGetNone)
{
    // Declared ahead of the table because two cases work on files below it, and their lambdas
    // capture the paths by reference and run only in the loop.
    CTempAgentHome home("advice_producers");
    ASSERT_FALSE(home.Path().empty());
    const std::string directive = home.Path() + "/directive.txt";
    CTempAgentHome::WriteFile(directive, "/data\n");
    // The mode is set explicitly because the umask may take the write bits for group and others
    // away when a file is created. Those bits are what the directive case is about: its advice is
    // "chmod go-w".
    ASSERT_EQ(0, ::chmod(directive.c_str(), 0666));
    const std::string setting = home.Home() + "/settings.ini";
    CTempAgentHome::WriteFile(setting, "[FileSystemAgent]\n");
    // Has to come before the lstat below, so that the status handed to the two settings cases
    // shows the file as writable by others.
    ASSERT_EQ(0, ::chmod(setting.c_str(), 0666));
    // RefuseUntrustedFile is given a status along with the path, so the test takes one here, once,
    // for both cases that use it. lstat describes the path itself and would not follow a link.
    struct stat settingStatus = {};
    ASSERT_EQ(0, ::lstat(setting.c_str(), &settingStatus));
    // The plain path, with no quotes added. It ends the expected "chown -R root" command of the
    // settings case.
    const std::string quotedHome = home.Home();

    // The values passed in are what the advice must repeat: PolicyUnknown(7) leads to "--id 7",
    // and KeptOfOtherJob leads to "-lf 7001" for the full job but "-li 7002" for the incremental
    // one. The time 4294967296 is 2^32, one more than an unsigned 32-bit number can hold. A new
    // producer with advice needs a row here, with a text specific enough not to match another
    // row's advice.
    const SCase cases[] = {
        // A job's setting-up that was left out.
        {"a delete job without the rule", [] { return CScanJobFileArchivingDelete::NotAvailable("stubbing job"); },
         "skerro-admin subclient edit --app 2:17 --set options.diskCleanupRuleFlags=4"},
        {"a directive none of whose paths were scanned", [] { return CHostVirtualServer::DirectivePathsNotScanned("/d/list"); },
         "Check the paths the directive file /d/list lists"},
        {"a VM mount of no policy", [] { return CScanJobHYVAnalyticsCallback::PolicyUnknown(7); },
         "skerro-admin policy set --id 7"},
        {"no index server", [] { CIndexServerFixture fixture; return CIndexServerFixture::Load(fixture); },
         "skerro-admin index-server set --url"},
        {"a content entry that names no role",
         [] { return CSolrCloudScanner::EntryNamesNoRole(Failed(), "/R1"); },
         "--remove content /R1 --add content /%R1%"},
        {"a role without a collection", [] { return CSolrCloudScanner::NothingToBackUp({"R1", "R2"}); },
         "skerro-admin index-server collection --role R1 --node"},
        {"a collection whose folder cannot be listed",
         [] {
             // The folder does not exist, so listing the collection fails and gives the error this
             // case starts from.
             CIndexServerFixture::SCollection collection;
             collection.name = "logs";
             collection.folder = "/nonexistent/logs";
             SNoItems items;
             // FilesNotGot is told the role and the collection's name but not the folder. The
             // folder in the expected advice therefore has to travel inside the error that
             // ListCollection returns.
             return CSolrCloudScanEngine::FilesNotGot(CIndexServerFixture::ListCollection(collection, items), "R1", "logs");
         },
         "Make the collection's folder /nonexistent/logs exist"},
        {"no object-server library", [] { return LorestackCallback::LibraryNotLoaded(Failed(), "/nonexistent/libObjSrv.so"); },
         "Install it: skerro-admin objsrv install"},
        {"a client without a host name", [] { return CScanJobProxyClient::ClientLacks(kClient, "", true, {}); },
         "skerro-admin client set --name c1 hostName=<host>"},
        {"a client whose host name names a folder", [] { return CScanJobProxyClient::ClientLacks(kClient, "a/b", true, {}); },
         "(no \"/\", not \".\" or \"..\")"},
        {"a client without its OpenVMS values",
         [] { return CScanJobProxyClient::ClientLacks(kClient, "h1", false, {"properties.openVMSUser"}); },
         "skerro-admin client set --name c1 properties.openVMSUser=<value>"},
        {"a client without its proxy client id", [] { return CFileScan::NoProxyClientId(kClient, kApp, 0); },
         "properties.openVMSProxyClientId=1"},
        {"a client host that did not complete the job", [] { return CScanJobProxyClient::NotCompleted(Failed(), "h1", 5); },
         "Check the client host h1 and its scan log"},
        {"a client host that read nothing", [] { return CScanJobProxyClient::NoContentRead("h1", "/a"); },
         "skerro-admin proxyclient add --host h1 --root <folder>"},
        {"no proxy scan library", [] { return CScanJobProxyClient::LibraryNotInstalled("/nonexistent/libClProxy.so"); },
         "Install it: skerro-admin proxyclient install"},
        // An incremental's earlier state.
        {"no last full job given",
         [] { return CScanJobFileSystem::KeptOfOtherJob(Failed(), 7001, true, true, false, 0, "image"); },
         "When job 7001 is the last full job, run this job again with -lf 7001"},
        {"-lf 0", [] { return CScanJobFileSystem::KeptOfOtherJob(Failed(), 7001, true, true, true, 0, "image"); },
         "run this job again with -lf 7001"},
        {"the store of another incremental job",
         [] { return CScanJobFileSystem::KeptOfOtherJob(Failed(), 7002, false, false, false, 7003, "store"); },
         "When job 7002 is the last incremental job, run this job again with -li 7002"},
        {"a backup phase that did not run",
         [] { return CScanJobFileSystem::BackupPhaseNotRun(Failed(), 7001, 2, "dir-change image", "/r/pending"); },
         "skerro-admin backup-phase --app 2:17 --level 2"},
        {"a damaged earlier image", [] { return IncrementalDirChange::EarlierImageDamaged(Failed(), "job 7001"); },
         "Run a full job (-f 1) and its backup phase"},
        // Snapshots and catalogs.
        {"no snapshots of the job", [] { CSnapJobFixture fixture; return CSnapJobFixture::Load(123, fixture); },
         "skerro-admin snapshot take --job 123 --source <folder>"},
        {"content no snapshot holds", [] { return CScanJobSnapCatalog::ContentNotInSnapshots(123, {"/data/a"}, {"/data/b"}); },
         "skerro-admin snapshot take --job 123 --source /data/a"},
        {"no change bitmap", [] { return CSnapBackupIdxV2::NoChangeBitmap(123); }, "skerro-blkbitmap store --job 123"},
        {"no archive files", [] { return CSnapBackupIdxV1::NoArchiveFiles(123); },
         "Record the snapshot job's archive files first: skerro-admin archive-manager job --job 123"},
        {"no data mover", [] { return CSnapBackupIdxV1::NoDataMover(123); },
         "Record the snapshot job's archive files again, with its data mover"},
        {"a metadata time too late", [] { return CSnapBackupIdxV1::TimeTooLate(4294967296ull, 123); },
         "with a metadata archive file time the data mover takes"},
        // Jobs the scan refuses.
        {"a job kind not run here", [] { return CFileScan::KindNotSupported(EScanJobType::eReplicationPair); }, "-rpId"},
        {"-amr of content on this machine", [] { return CShareFailureRecords::NotExpanded("srv", "/"); },
         "Run the scan without -amr"},
        {"an archiving scan that does not delete", [] { return CUnixScanJobFileSystemBrindle::NotArchiveAndDelete(kApp, false); },
         "skerro-admin subclient edit --app 2:17 --set options.deleteFilesWithoutBackup=yes --set "
         "options.diskCleanupRuleFlags=4; skerro-admin setting set --section FileSystemAgent DeleteFileJob=1"},
        {"a directive file others may write", [&directive] { return CDirectiveFile::Check(directive); },
         "chmod go-w " + directive},
        {"an ad-hoc job whose path is gone",
         [] { return CScanJobFileSystem::AdHocPathsNotScanned(CFolderWalker::ContentPathError(ENOENT, "/data/gone"), 2003); },
         "The path /data/gone that job 2003 names does not exist"},
        {"an ad-hoc job none of whose paths were scanned",
         [] { return CScanJobFileSystem::AdHocPathsNotScanned(Failed(), 2003); },
         "skerro-admin task set --job 2003 --path <path>"},
        {"a subclient not defined", [] { return CFileScan::SubclientNotDefined(kApp); },
         "skerro-admin subclient add --client c1 --app 2:17 --content <folder>"},
        {"a subclient configuration not read", [] { return CFileScan::ConfigurationUnread(kApp, 5); },
         "Define the subclient first"},
        {"a content path that is gone", [] { return CFolderWalker::ContentPathError(ENOENT, "/data/gone"); },
         "Check the subclient's content (skerro-admin show subclient 2:17)"},
        // What someone else could have changed.
        {"a setting others may write",
         [&setting, &settingStatus] {
             // This case and the next pass the same file and status and differ in the label and
             // the last argument. For eConfiguration the advice is to check the file and hand the
             // home to root, since settings are worth keeping.
             return CTrustedPath::RefuseUntrustedFile(FXLOC, "The settings", setting, settingStatus, CTrustedPath::eConfiguration);
         },
         "Check " + setting + ", then let nobody but root (or the agent's account) change the agent home or anything in "
         "it: chown -R root " + quotedHome},
        {"an earlier state others may write",
         [&setting, &settingStatus] {
             // For eEarlierState the advice is to remove the file instead, because a full backup
             // makes do without the earlier state.
             return CTrustedPath::RefuseUntrustedFile(FXLOC, "The state", setting, settingStatus, CTrustedPath::eEarlierState);
         },
         "Remove " + setting + " and run a full backup"},
    };
    // A failed ASSERT ends the whole test, so the cases after it are not run; a failed EXPECT lets
    // the loop go on.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made once and used for both checks, so the copy below has the words of the very error
        // that got the advice.
        const CZuError error = c.make();
        ASSERT_TRUE(error.IsError());
        const std::vector<std::string> todo = CHostFailureWords::WhatToDo(error, kApp, kClient);
        ASSERT_EQ(1u, todo.size());
        EXPECT_NE(std::string::npos, todo[0].find(c.advice)) << todo[0];
        // Number and text agree with the original here, so only what else the error carried can
        // account for the difference. On failure the copied words are shown, to find the message
        // that was matched.
        EXPECT_TRUE(CHostFailureWords::WhatToDo(SameWords(error), kApp, kClient).empty()) << SameWords(error).AsString();
    }
}

// A folder other accounts share, refused as the agent home, is left as it is: the advice names a
// folder of one's own, and never gives the folder (or what others keep in it) to root.
TEST(AdviceOfProducers, ASharedFolderAsTheHomeIsNeverGivenAway)
{
    // Holds the shared folder, so that the permissions are opened on a folder below it and not on
    // the temporary home itself.
    CTempAgentHome base("advice_shared");
    ASSERT_FALSE(base.Path().empty());
    const std::string shared = base.Path() + "/shared";
    ASSERT_EQ(0, ::mkdir(shared.c_str(), 0700));
    // A separate step because mkdir applies the umask, which commonly removes write permission for
    // others. 01777 is the mode usual for /tmp: everybody may write, and the sticky bit limits who
    // may remove or rename entries.
    ASSERT_EQ(0, ::chmod(shared.c_str(), 01777));
    // (Its own home is made only to give SKERRO_HOME back as it was.)
    CTempAgentHome home("advice_shared_home");
    // Comes after `home` is made; set earlier, the shared folder would be the value that `home`
    // gives back at the end.
    ASSERT_EQ(0, ::setenv("SKERRO_HOME", shared.c_str(), 1));
    // Takes no path, so the variable set above is how the shared folder reaches the check.
    const CZuError refused = CAgentHome::CheckRoot();
    ASSERT_TRUE(refused.IsError());
    const std::vector<std::string> todo = CHostFailureWords::WhatToDo(refused, kApp, kClient);
    ASSERT_EQ(1u, todo.size());
    // The way out is another folder, unlike the settings case above, where the advice is to repair
    // the home in place.
    EXPECT_NE(std::string::npos, todo[0].find("set SKERRO_HOME to a folder of your own")) << todo[0];
    // The advice "chown -R root", right for a home of one's own, would here take the files of
    // other accounts away from them. Neither command may appear anywhere in the text.
    EXPECT_EQ(std::string::npos, todo[0].find("chown")) << todo[0];
    EXPECT_EQ(std::string::npos, todo[0].find("chmod")) << todo[0];
}
