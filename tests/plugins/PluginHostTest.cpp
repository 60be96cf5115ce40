#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/PluginHost/CPluginHost.h"
#include "Scan/KhSnapBackupManager.h"

namespace
{
std::string Text(const CZuError& error) { return error.AsString(eErrorOutputText); }
}  // namespace

// A library is handed the host table before anything else of it is called; one without the init
// entry, or built for another interface version, is refused and its factory never runs (a call
// would answer Win32 8).
TEST(PluginLoading, OnlyALibraryOfThisInterfaceVersionIsAttached)
{
    struct
    {
        const char* name;
        std::string library;
        uint32_t win32;  // 0: attached
        std::string text;
    } cases[] = {
        {"a plug-in of the agent", CZuLibrary::GetLibraryNameForName("SnapBackupManager"), 0, ""},
        {"no init entry", SKERRO_PLUGIN_VARIANT_NO_INIT, FXWin32::kProcNotFound, "SkerroPluginInit"},
        {"another version", SKERRO_PLUGIN_VARIANT_OTHER_VERSION, FXWin32::kBadFormat,
         "was built for plug-in interface " + std::to_string(kSkerroPluginInterfaceVersion + 1)},
    };
    for (const auto& c : cases)
    {
        CZuLibrary library;
        CZuError error = library.Load(c.library);
        ASSERT_FALSE(error.IsError()) << c.name << ": " << Text(error);
        error = CPluginHost::Attach(library);
        if (c.win32 == 0)
        {
            EXPECT_FALSE(error.IsError()) << c.name << ": " << Text(error);
            continue;
        }
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.win32)) << c.name << ": " << Text(error);
        EXPECT_NE(std::string::npos, Text(error).find(c.text)) << c.name << ": " << Text(error);
        EXPECT_NE(std::string::npos, Text(error).find(library.GetPath())) << c.name << ": " << Text(error);

        // The loader of the snapshot jobs refuses it the same way, before its factory.
        KhSnapBackupManagerPtr ptrManager;
        error = KhSnapBackupManager::getInstanceFrom(c.library, ptrManager, 0);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.win32)) << c.name << ": " << Text(error);
        EXPECT_FALSE(ptrManager) << c.name;
    }
}

// What a plug-in answers reaches the agent's callers as the error it stands for: the same kind,
// number and text, an errno error's system text once.
TEST(PluginLoading, ErrorsCrossTheInterfaceUnchanged)
{
    CZuError pushed = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No archive file holds [/data]");
    pushed.Push(FXLOC, "Snapshot job %d", 7);
    const CZuError cases[] = {
        pushed,
        FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "No change bitmap of volume [/img/a]"),
        FXErrorUtil::ErrorErrNo(FXLOC, ENODATA),
        FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kLibraryFailed).Push(FXLOC, "%s", "The client refused RunScan"),
        FXErrorUtil::ErrorQDResult(FXLOC, 1, "Configuration is not set"),
    };
    for (const CZuError& error : cases)
    {
        const SPluginError plain = CPluginHost::ToPluginError(error);
        ASSERT_TRUE(plain.IsError()) << error.AsString();
        const CZuError back = CPluginHost::FromPluginError(plain, FXLOC);
        EXPECT_EQ(error.GetErrorCode(), back.GetErrorCode()) << error.AsString() << " came back as " << back.AsString();
        EXPECT_EQ(FXErrorUtil::GetNumber(error), FXErrorUtil::GetNumber(back)) << back.AsString();
        EXPECT_EQ(Text(error), Text(back));
    }
    EXPECT_EQ(Text(cases[1]), "No change bitmap of volume [/img/a]: " + std::string(std::strerror(ENOENT)));

    // The plug-in side builds its errno errors with the same text.
    EXPECT_EQ(Text(cases[1]), Text(CPluginHost::FromPluginError(SPluginError::ErrNo(ENOENT, "No change bitmap of volume [/img/a]"),
                                                                 FXLOC)));
    EXPECT_FALSE(CPluginHost::ToPluginError(CZuError::Success()).IsError());
    EXPECT_FALSE(CPluginHost::FromPluginError(SPluginError::Success(), FXLOC).IsError());
}
