/*
 * Checks how the snapshot managers are loaded from their plug-in, what they do with emulated
 * volumes and how their failures reach the caller. The first two tests load the plug-in in the
 * running process. The last one needs other library folders, so it copies the running program,
 * starts the copy with an environment variable set and lets the same test body act as parent or
 * child by that variable. Journal and failure script are kept per job, so the in-process tests set
 * the current job first and reset it to 0 at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/Mount/CVolumeEmulation.h"
#include "Scan/Brindle/CBrindleNativeSnapManager.h"
#include "periphery/VolumeTestSupport.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"

namespace
{
// Its presence makes the test body act as a child, and its value, "missing" or "broken", picks
// which plug-in folder the child expects.
const char* const kChildMode = "SKERRO_SNAP_LOADER_CHILD";
const int64_t kJob = 36101;

// A program copy in <folder>/bin whose "../lib" holds what the test puts there.
std::string ProgramCopy(const std::string& folder)
{
    std::filesystem::create_directories(folder + "/bin");
    std::filesystem::create_directories(folder + "/lib");
    // The link is read only for the file name, so the copy keeps the program's own name. copy_file
    // without options fails on an existing target, so each call needs a fresh folder.
    const std::string copy = folder + "/bin/" + std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::filesystem::copy_file("/proc/self/exe", copy);
    chmod(copy.c_str(), 0750);
    return copy;
}

int RunChild(const std::string& program, const char* mode, std::string& out)
{
    // The variable must be set before the program starts, since the child reads it with getenv. A
    // child without it would take the parent's path and start copies of its own. It is removed
    // after the run so that the parent's environment is as before.
    setenv(kChildMode, mode, 1);
    std::string err;
    const int code = RunProgram({program, "--gtest_filter=NativeSnapLoader.MissingOrBrokenPluginFailsTheLoaders"}, out, err);
    unsetenv(kChildMode);
    // Error output is appended, so a failed check in the parent prints everything the child wrote.
    out += err;
    return code;
}
}  // namespace

TEST(NativeSnapLoader, LoadsTheManagersByNameAndSnapshotsOnlyEmulatedVolumes)
{
    CTempAgentHome home("skerro_snaploader");
    CJobJournal::SetCurrentJobId(kJob);
    const std::string volume = home.Path() + "/vol";
    std::filesystem::create_directories(volume + "/docs");
    CTempAgentHome::WriteFile(volume + "/docs/a.txt", "first");
    CVolumeEmulation emulation;
    emulation.volumes.push_back({volume, "emul1", "ext4", {}, true});
    ASSERT_FALSE(emulation.Save().IsError());

    CBrindleNativeSnapManagerPtr ptrManager;
    CZuError error = CBrindleNativeSnapManager::getInstance(ptrManager);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ASSERT_TRUE(ptrManager);
    const std::string mountFolder = home.Path() + "/snapmount";
    error = ptrManager->Initialize(false, home.Path() + "/info.qdf", home.Path() + "/map.qdf", mountFolder);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    error = ptrManager->CreateSnapshots({volume});
    ASSERT_FALSE(error.IsError()) << error.AsString();
    const std::map<std::string, std::string> map = ptrManager->GetSnapshotMap();
    ASSERT_EQ(1u, map.count(volume));
    const std::string copy = map.at(volume);
    // Position 0 means that the path starts with the mount folder. The added slash keeps a sibling
    // such as "snapmount2" from matching.
    EXPECT_EQ(0u, copy.find(mountFolder + "/"));
    // The source is changed after the snapshot. Reading "first" from the copy then shows that it
    // is independent of the volume, which a link to the folder would not be.
    CTempAgentHome::WriteFile(volume + "/docs/a.txt", "changed later");
    EXPECT_EQ("first", CTempAgentHome::ReadFile(copy + "/docs/a.txt"));
    // The map file has one line per snapshot: source, tab, copy, newline.
    EXPECT_EQ(volume + "\t" + copy + "\n", CTempAgentHome::ReadFile(home.Path() + "/map.qdf"));
    EXPECT_EQ(1u, CJobJournal::ReadCalls(kJob, "NativeSnap::CreateSnapshots").size());

    // A real volume is never copied: the manager refuses it and says why.
    error = ptrManager->CreateSnapshots({"/"});
    EXPECT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, ptrManager->GetLastErrorMessage().find("[/] is not an emulated volume"))
        << ptrManager->GetLastErrorMessage();

    error = ptrManager->UnmountSnapshots();
    EXPECT_FALSE(error.IsError()) << error.AsString();
    // Unmounting has to remove the copy from disk as well as empty the map.
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(ptrManager->GetSnapshotMap().empty());

    CBrindleNativeSnapManagerPtr ptrGpfs;
    error = CBrindleNativeSnapManager::getGpfsInstance(ptrGpfs);
    EXPECT_FALSE(error.IsError()) << error.AsString();
    EXPECT_TRUE(ptrGpfs);
    CJobJournal::SetCurrentJobId(0);
}

TEST(NativeSnapLoader, ScriptedFailuresOfInitializeAndCreateSnapshotsCarryTheirText)
{
    CTempAgentHome home("skerro_snaploader");
    CJobJournal::SetCurrentJobId(kJob);
    CBrindleNativeSnapManagerPtr ptrManager;
    ASSERT_FALSE(CBrindleNativeSnapManager::getInstance(ptrManager).IsError());
    // The scripted code and text are followed to the caller: 21 comes back as the Win32 error, and
    // the text turns up in the manager's last error message.
    ASSERT_FALSE(CJobScript::ScriptFailure(kJob, "NativeSnap::Initialize", 21, "device not ready").IsError());
    CZuError error = ptrManager->Initialize(false, home.Path() + "/i", home.Path() + "/m", home.Path() + "/mount");
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, 21)) << error.AsString();
    EXPECT_NE(std::string::npos, ptrManager->GetLastErrorMessage().find("device not ready"));
    // The scripted failure is dropped so that the same Initialize call can succeed, which the next
    // step builds on.
    CJobScript::Clear(kJob);
    ASSERT_FALSE(ptrManager->Initialize(false, home.Path() + "/i", home.Path() + "/m", home.Path() + "/mount").IsError());
    ASSERT_FALSE(CJobScript::ScriptFailure(kJob, "NativeSnap::CreateSnapshots").IsError());
    // The list is empty, so there is no volume to refuse and the error has to come from the
    // script. No code or text was scripted this time, so just the name of the failed call is
    // looked for.
    error = ptrManager->CreateSnapshots({});
    EXPECT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, ptrManager->GetLastErrorMessage().find("CreateSnapshots failed"));
    CJobJournal::SetCurrentJobId(0);
}

// Parent: runs a copy of this program beside a library folder that holds no plug-in, and one that
// holds a plug-in breaking the factory contract. Child: checks the loaders' answers there.
TEST(NativeSnapLoader, MissingOrBrokenPluginFailsTheLoaders)
{
    const char* mode = getenv(kChildMode);
    if (mode && std::string(mode) == "missing")
    {
        CBrindleNativeSnapManagerPtr ptrManager(static_cast<CBrindleNativeSnapManager*>(nullptr));
        CZuError error = CBrindleNativeSnapManager::getInstance(ptrManager);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kModuleNotFound)) << error.AsString();
        EXPECT_FALSE(ptrManager);

        // The preparation fails with the pending cause that names the library.
        volumetest::CVolumeHome home;
        volumetest::CVolumeCallback callback(home.Results(), 1);
        callback.Bag()->Write("UseNativeSnap", true);
        volumetest::CEventScope events;
        std::list<std::string> content{home.Tree()};
        std::list<std::string> discovered;
        error = callback.PrepareNativeSnap(ptrManager, content, discovered);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kModuleNotFound)) << error.AsString();
        const std::vector<volumetest::SEvent> raised = events.Events();
        // One failed load must raise exactly one event, a pending cause with 9 as its first number
        // and the library message as its sole argument.
        ASSERT_EQ(1u, raised.size());
        EXPECT_EQ("SetPendingCauseAndEvent", raised[0].kind);
        EXPECT_EQ(FXEventId::kSnapFailed, raised[0].id);
        EXPECT_EQ(9, raised[0].first);
        EXPECT_EQ(std::vector<std::string>{"Failed to load Native snap library"}, raised[0].args);
        // Leaving here keeps the child out of the parent's part below, which would start further
        // copies.
        return;
    }
    if (mode && std::string(mode) == "broken")
    {
        CBrindleNativeSnapManagerPtr ptrManager;
        CZuError error = CBrindleNativeSnapManager::getInstance(ptrManager);
        // The two loaders fail differently on this plug-in, with kNotEnoughMemory here and
        // kProcNotFound for getGpfsInstance, and both must leave the pointer empty.
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotEnoughMemory)) << error.AsString();
        EXPECT_FALSE(ptrManager);
        error = CBrindleNativeSnapManager::getGpfsInstance(ptrManager);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kProcNotFound)) << error.AsString();
        EXPECT_FALSE(ptrManager);
        return;
    }
    CTempAgentHome home("skerro_snaploader");
    std::string out;
    const std::string missing = ProgramCopy(home.Path() + "/missing");
    EXPECT_EQ(0, RunChild(missing, "missing", out)) << out;
    // An exit code of 0 can also come from a filter that matched no test, so the summary must show
    // that one test ran and passed. Renaming the test without the filter in RunChild would show up
    // here.
    EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;

    const std::string broken = ProgramCopy(home.Path() + "/broken");
    // The file name comes from the same library helper that knows the platform's naming, so the
    // copied variant lies in "../lib" under a proper library name.
    const std::string plugin = home.Path() + "/broken/lib/" + CZuLibrary::GetLibraryNameForName("BrindleNativeSnapManager");
    std::filesystem::copy_file(SKERRO_SNAP_PLUGIN_VARIANT, plugin);
    chmod(plugin.c_str(), 0640);
    EXPECT_EQ(0, RunChild(broken, "broken", out)) << out;
    EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
}
