/*
 * Checks what the removal of an earlier job's work files takes from a results folder and what it
 * leaves there. The parameterised test puts one file per known name in a folder, calls
 * DeleteSubclientFiles on either factory and compares the whole listing, so a file wrongly kept
 * fails just like one wrongly removed. The safety tests do the same with links, folders and
 * missing paths. The discarder tests share one CFileDiscarder instance that may finish its work in
 * the background, so they call Drain before they compare a whole folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CFileDiscarder.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "support/CTempAgentHome.h"

namespace
{
// Every name either removal list touches, plus names neither may take.
const char* const kAllNames[] = {
    "DCTot.qdf", "DCInc.qdf", "DCTmp.qdf", "DirChange_0001.qdf", "DirChange_0001_temp.qdf", "cjfile.tmp",
    "NumColTot5.qdf", "NumColInc5.qdf", "CollectTot3.qdf", "HCollectTot3.qdf", "CollectInc3.qdf",
    "HCollectInc3.qdf", "CollectTot.qdf", "CollectInc.qdf", "FilterTot.qdf", "FilterInc.qdf", "split_config",
    "HCollect_split_config", "hardLinks_1", "split_config.orig", "CIdxDone.qdf", "ContentMap.qdf",
    "SCFilesCol.qdf", "OnlineCIUNCPaths.qdf", "vol1_SiloVolCommitOngoing.qdf", "DCFilesDB-1", "GpfsMmPolicy1",
    "GpfsMmApplyPolicy1", "GpfsCollect1", "QdIPhotoCollect1", "QdIPhotoDBTmp.db", "CollectOD1.qdf", "DCOD.qdf",
    "FailuresOD.qdf", "restartMapOD", "FileExtent_x", "FileExtentBackupInfo.qdf.tmp", "LargeFailedFiles1",
    "moniker.sent", "monikers.sent", "NutanixNativeSnap1", "Failures.qdf", "reusecollect.qdf"};

// A set makes the comparison independent of the order in which the folder is read. Names starting
// with a dot are included, which the sweep test below relies on.
std::set<std::string> Names(const std::string& folder)
{
    const std::vector<std::string> names = CTempAgentHome::ListNames(folder);
    return std::set<std::string>(names.begin(), names.end());
}

// One factory and backup type with the exact listing expected afterwards. A name in remaining must
// also be in kAllNames, because nothing else is put in the folder.
struct RemovalCase
{
    const char* name;
    bool unixFactory;
    // 1 is a full job and 2 an incremental one, as the case names below pair them.
    uint32_t backupType;
    std::set<std::string> remaining;
};

class RemovePreviousWorkFiles : public ::testing::TestWithParam<RemovalCase>
{
};

// kAllNames has 43 names and the Unix full case keeps 13 of them, so that run must remove exactly
// 30. When the removal code learns a new name, add it to kAllNames, and to the sets below if a
// case keeps it; without that these cases cannot notice the change.
TEST_P(RemovePreviousWorkFiles, LeavesExactlyWhatTheNextJobNeeds)
{
    CTempAgentHome temp("wfdel");
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = temp.Path() + "/sc";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
    for (const char* name : kAllNames)
        CTempAgentHome::WriteFile(folder + "/" + name, "x");

    // The Unix pointer converts to the base type here, so the call below reaches the Unix list
    // through virtual dispatch.
    std::unique_ptr<CFileNameFactory> factory(GetParam().unixFactory
                                                  ? new CUnixFileNameFactory(GetParam().backupType, folder)
                                                  : new CFileNameFactory(GetParam().backupType, folder));
    EXPECT_FALSE(factory->DeleteSubclientFiles().IsError());
    EXPECT_EQ(GetParam().remaining, Names(folder));
}

// Shared by both Unix cases. Both NumCol files survive here, whereas the base factory drops the
// one of the job's own level.
const std::set<std::string> kUnixKeeps = {"DCTot.qdf", "DCInc.qdf", "DCTmp.qdf", "DirChange_0001.qdf",
                                          "DirChange_0001_temp.qdf", "cjfile.tmp", "NumColTot5.qdf",
                                          "NumColInc5.qdf", "moniker.sent", "monikers.sent", "NutanixNativeSnap1",
                                          "Failures.qdf", "reusecollect.qdf"};

// Takes the set by value and adds to that copy, so the shared constant is unchanged for the next
// case. With two names added, the 13 of kUnixKeeps become 15.
std::set<std::string> With(std::set<std::string> names, std::initializer_list<const char*> more)
{
    for (const char* name : more)
        names.insert(name);
    return names;
}

// The base factory removes far less: these 25 names plus one NumCol file stay, 26 of the 43. Near
// names part ways here: moniker.sent goes while monikers.sent stays, and split_config goes while
// split_config.orig stays.
const std::set<std::string> kBaseKeeps = {"DCTot.qdf", "DCInc.qdf", "CollectTot3.qdf", "HCollectTot3.qdf",
                                          "CollectInc3.qdf", "HCollectInc3.qdf", "HCollect_split_config",
                                          "hardLinks_1", "split_config.orig", "DCFilesDB-1", "GpfsMmPolicy1",
                                          "GpfsMmApplyPolicy1", "GpfsCollect1", "QdIPhotoCollect1",
                                          "QdIPhotoDBTmp.db", "CollectOD1.qdf", "DCOD.qdf", "FailuresOD.qdf",
                                          "restartMapOD", "FileExtent_x", "FileExtentBackupInfo.qdf.tmp",
                                          "LargeFailedFiles1", "monikers.sent", "Failures.qdf", "reusecollect.qdf"};

// Each base case removes the NumCol file of its own level and keeps the other: the full job drops
// NumColTot5.qdf and keeps NumColInc5.qdf, the incremental job does the reverse. The lambda at the
// end turns the case name into the test's suffix, so the names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Factories, RemovePreviousWorkFiles,
    ::testing::Values(RemovalCase{"UnixFull", true, 1, kUnixKeeps},
                      // A non-full job keeps the last full job's collect and hard-link collect files.
                      RemovalCase{"UnixIncremental", true, 2, With(kUnixKeeps, {"CollectTot3.qdf", "HCollectTot3.qdf"})},
                      RemovalCase{"BaseFull", false, 1, With(kBaseKeeps, {"NumColInc5.qdf"})},
                      RemovalCase{"BaseIncremental", false, 2, With(kBaseKeeps, {"NumColTot5.qdf"})}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

// Removal has to act on the directory entry and not on what it points to. Unlinking a link drops
// the link alone, and a folder is passed over even when its name matches a pattern.
TEST(RemovePreviousWorkFilesSafety, NeverFollowsLinksNorRemovesFolders)
{
    CTempAgentHome temp("wfdellink");
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = temp.Path() + "/sc";
    const std::string outside = temp.Path() + "/outside";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
    ASSERT_EQ(0, mkdir(outside.c_str(), 0750));
    CTempAgentHome::WriteFile(outside + "/CollectInc1.qdf", "keep");
    CTempAgentHome::WriteFile(outside + "/split_config", "keep");
    // A link named like a work file pointing outside, a link to a folder and a folder with a
    // work-file name holding a file.
    ASSERT_EQ(0, symlink((outside + "/CollectInc1.qdf").c_str(), (folder + "/CollectInc9.qdf").c_str()));
    ASSERT_EQ(0, symlink((outside + "/split_config").c_str(), (folder + "/split_config").c_str()));
    ASSERT_EQ(0, symlink(outside.c_str(), (folder + "/GpfsCollectDir").c_str()));
    ASSERT_EQ(0, mkdir((folder + "/CollectInc2.qdf").c_str(), 0750));
    CTempAgentHome::WriteFile(folder + "/CollectInc2.qdf/inner", "keep");

    // Both factories run on the same folder, the Unix one first, so the base one sees what the
    // first left and the checks below hold for the pair. The cast gives both elements one type,
    // which the braced list needs.
    for (CFileNameFactory* factory : {static_cast<CFileNameFactory*>(new CUnixFileNameFactory(1, folder)),
                                      new CFileNameFactory(1, folder)})
    {
        // An ASSERT would return from the test here, before the delete below.
        EXPECT_FALSE(factory->DeleteSubclientFiles().IsError());
        delete factory;
    }
    // The links themselves are gone, their targets and the folder stay.
    EXPECT_EQ(std::set<std::string>({"CollectInc2.qdf"}), Names(folder));
    // The inner file shows that the folder was not emptied either.
    EXPECT_EQ(std::set<std::string>({"inner"}), Names(folder + "/CollectInc2.qdf"));
    EXPECT_EQ(std::set<std::string>({"CollectInc1.qdf", "split_config"}), Names(outside));
}

// A job with nothing to remove must get success and not a "not found" error, from both factories.
TEST(RemovePreviousWorkFilesSafety, MissingOrEmptyFolderIsSuccess)
{
    CTempAgentHome temp("wfdelnone");
    ASSERT_FALSE(temp.Path().empty());
    CUnixFileNameFactory empty(1, temp.Path());
    EXPECT_FALSE(empty.DeleteSubclientFiles().IsError());
    CUnixFileNameFactory missing(1, temp.Path() + "/none");
    EXPECT_FALSE(missing.DeleteSubclientFiles().IsError());
    CFileNameFactory missingBase(1, temp.Path() + "/none");
    EXPECT_FALSE(missingBase.DeleteSubclientFiles().IsError());
}
}  // namespace

// Large work files of an earlier job leave their names at once and are unlinked behind the scan;
// nothing of them is left once the discarder is drained, whatever they were.
TEST(FileDiscarder, NamesGoAtOnceAndNothingIsLeftAfterTheDrain)
{
    CTempAgentHome temp("discard");
    ASSERT_FALSE(temp.Path().empty());
    const std::string folder = temp.Path() + "/sc";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
    // One byte above the threshold, so the file counts as large whether or not the limit itself is
    // included.
    const std::string large(size_t(CFileDiscarder::kBackgroundFrom) + 1, 'x');
    CTempAgentHome::WriteFile(folder + "/CollectTot1.qdf", large);
    CTempAgentHome::WriteFile(folder + "/CollectTot2.qdf", "small");
    CTempAgentHome::WriteFile(folder + "/DCTmp.qdf", large);
    // A hidden name a killed process left, and a link whose target must stay.
    CTempAgentHome::WriteFile(folder + "/.DCTmp.qdf.discard.AbC123", large);
    CTempAgentHome::WriteFile(temp.Path() + "/target", "keep");
    ASSERT_EQ(0, symlink((temp.Path() + "/target").c_str(), (folder + "/CollectTot3.qdf").c_str()));

    CFileDiscarder& discarder = CFileDiscarder::Instance();
    // The pattern matches three entries of different kinds: a large file, a small file and a link.
    ASSERT_FALSE(discarder.DiscardMatching(folder, "CollectTot*.qdf").IsError());
    ASSERT_FALSE(discarder.Discard(folder + "/DCTmp.qdf").IsError());
    // A name that does not exist is success, so a caller need not look for it first.
    ASSERT_FALSE(discarder.Discard(folder + "/missing.qdf").IsError());
    // Checked before Drain, as the names must be free as soon as the calls return. Just these four
    // are looked up, because hidden names may still be in the folder at this point.
    for (const char* name : {"CollectTot1.qdf", "CollectTot2.qdf", "CollectTot3.qdf", "DCTmp.qdf"})
        EXPECT_EQ(0u, Names(folder).count(name)) << name;
    // From here the whole listing can be compared. It must be empty, including the stale hidden
    // file written above.
    discarder.Drain();

    EXPECT_EQ(std::set<std::string>(), Names(folder));
    EXPECT_EQ("keep", CTempAgentHome::ReadFile(temp.Path() + "/target"));
    // The factory's removal of the previous job's collect files goes the same way.
    CTempAgentHome::WriteFile(folder + "/CollectTot7.qdf", large);
    CUnixFileNameFactory factory(1, folder);
    ASSERT_FALSE(factory.DeleteSubclientFiles().IsError());
    discarder.Drain();
    EXPECT_EQ(std::set<std::string>(), Names(folder));
}

// Hidden names a killed process left are swept by the first discard in their folder, whatever it
// names: even when no file of their name comes again. Nothing else of the folder is touched.
TEST(FileDiscarder, FirstDiscardInAFolderSweepsLeftoverHiddenNames)
{
    CFileDiscarder& discarder = CFileDiscarder::Instance();
    // The ways to make the first discard in a folder. The missing file and the unmatched pattern
    // remove nothing themselves, so with them the hidden names can vanish through the sweep alone.
    struct Trigger
    {
        const char* name;
        std::function<CZuError(const std::string& folder)> discard;
        // Whether small.qdf is the file being discarded; the expected listing then has five names
        // instead of six.
        bool removesSmall;
    } triggers[] = {
        {"missing file", [&](const std::string& folder) { return discarder.Discard(folder + "/CollectTot3.qdf"); }, false},
        {"small file", [&](const std::string& folder) { return discarder.Discard(folder + "/small.qdf"); }, true},
        {"pattern matching nothing",
         [&](const std::string& folder) { return discarder.DiscardMatching(folder, "CollectTot*.qdf"); }, false},
    };
    // Not of the hidden form: they stay, as does a folder of that form and what it holds.
    const std::set<std::string> kKeptFiles = {"keep.qdf", ".hidden", ".CollectTot3.qdf.discard",
                                              "CollectTot3.qdf.discard.AbC123"};
    // Has the hidden form by name but is a folder, so the sweep must pass over it and its content.
    const std::string kHiddenFolder = ".dir.discard.Fld789";
    for (const Trigger& trigger : triggers)
    {
        SCOPED_TRACE(trigger.name);
        // The sweep comes with the first discard in a folder, so each trigger needs a folder in
        // which none has run yet.
        CTempAgentHome temp("discardsweep");
        ASSERT_FALSE(temp.Path().empty());
        const std::string folder = temp.Path() + "/sc";
        ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
        CTempAgentHome::WriteFile(folder + "/small.qdf", "small");
        for (const std::string& name : kKeptFiles)
            CTempAgentHome::WriteFile(folder + "/" + name, "keep");
        ASSERT_EQ(0, mkdir((folder + "/" + kHiddenFolder).c_str(), 0750));
        CTempAgentHome::WriteFile(folder + "/" + kHiddenFolder + "/inner", "keep");
        // Left by a killed process: a renamed file and a link (unlinked, its target stays).
        CTempAgentHome::WriteFile(temp.Path() + "/target", "keep");
        // The pattern CollectTot*.qdf cannot match this name, which starts with a dot and does not
        // end in .qdf.
        CTempAgentHome::WriteFile(folder + "/.CollectTot3.qdf.discard.AbC123", "stale");
        ASSERT_EQ(0, symlink((temp.Path() + "/target").c_str(), (folder + "/.DCTmp.qdf.discard.Lnk456").c_str()));

        EXPECT_FALSE(trigger.discard(folder).IsError());
        discarder.Drain();

        std::set<std::string> expected = kKeptFiles;
        expected.insert(kHiddenFolder);
        if (!trigger.removesSmall)
            expected.insert("small.qdf");
        EXPECT_EQ(expected, Names(folder));
        EXPECT_EQ(std::set<std::string>({"inner"}), Names(folder + "/" + kHiddenFolder));
        EXPECT_EQ("keep", CTempAgentHome::ReadFile(temp.Path() + "/target"));
    }
}
