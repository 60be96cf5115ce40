/*
 * Builds real input for the callback tests: folders under a temporary home, collect files written
 * to disk, the output groups that refer to them, and failed items. Bag settings go through the
 * scanner options the callback creates for itself. GetFileNameFactory has to be called before
 * AddVolume, which takes the collect file's name from the stored factory. Groups with and without
 * a collect file draw their index from one counter, so their numbers never overlap unless a test
 * sets the counter back. The ASSERT checks in the helpers end only the helper, not the test that
 * called it.
 */
#include "CallbackTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "Platform/ScanEngine/CItem.h"
#include "Scan/CFileSystemScanFailureConsumer.h"

CCallbackTestHome::CCallbackTestHome() : CTempAgentHome("skerro-callback")
{
    // Done in the body because MakeFolder needs Path(), which the base class provides once it is
    // constructed.
    m_results = MakeFolder("JobResults/2_17");
}

std::string CCallbackTestHome::MakeFolder(const std::string& relative) const
{
    const std::string path = Path() + "/" + relative;
    std::error_code ignored;
    // A folder that already exists is no error here. Any other failure is not reported and shows
    // up only when the path is used.
    std::filesystem::create_directories(path, ignored);
    // Sets the mode regardless of the umask, but on the last folder only; parents created on the
    // way keep their default mode.
    chmod(path.c_str(), 0750);
    return path;
}

bool CCallbackTestHome::Exists(const std::string& path)
{
    struct stat status;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return lstat(path.c_str(), &status) == 0;
}

std::string CTestFileNameFactory::WorkUnitCollect(int n) const
{
    return InFolder((IsFull(0) ? "CollectTot" : "CollectInc") + std::to_string(n) + ".qdf");
}

CTestCallback::CTestCallback()
{
    m_ptrScannerOptions = std::make_shared<CScannerOptions>();
}

CZuError CTestCallback::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions)
{
    // After DropScannerOptions this still returns success, with a null pointer, so success alone
    // does not mean there are options.
    ptrOptions = m_ptrScannerOptions;
    return CZuError::Success();
}

std::shared_ptr<CFileNameFactory> CTestCallback::GetFileNameFactory(unsigned int uBackupLevel,
                                                                    const std::string& strResultsPath)
{
    // Each call replaces the stored factory, so later AddVolume calls write to the folder given
    // last. Level and folder are stored in the callback as well.
    m_ptrFileNameFactory = std::make_shared<CTestFileNameFactory>(uBackupLevel, strResultsPath);
    m_uBackupLevel = uBackupLevel;
    m_strResultsPath = strResultsPath;
    return m_ptrFileNameFactory;
}

CBagPtr CTestCallback::Bag() const
{
    return m_ptrScannerOptions ? m_ptrScannerOptions->GetConfigurationBag() : CBagPtr();
}

void CTestCallback::AddVolume(const std::string& strVolume, int nFiles, int nFolders, uint64_t nFileSize)
{
    // Incremented before use: a new callback numbers its first group 1, and after
    // SetOutputResourcesCount(5) the next group is 6.
    const int32_t nIndex = ++m_nOutputResourcesCount;
    auto ptrCollect = std::make_shared<CUnixFlatCollectFile>(0, m_ptrFileNameFactory->WorkUnitCollect(nIndex), "w");
    for (int i = 0; i < nFiles; ++i)
    {
        const CZuError error = ptrCollect->RawWriteItem(
            "*??" + strVolume + "/file" + std::to_string(i) + "|" + std::to_string(nFileSize), nFileSize);
        ASSERT_FALSE(error.IsError()) << error.AsString();
    }
    for (int i = 0; i < nFolders; ++i)
    {
        auto ptrFolder = std::make_shared<CItem>(CBagPtr(), strVolume + "/folder" + std::to_string(i));
        ptrFolder->SetFileType(S_IFDIR);
        const CZuError error = ptrCollect->Process(ptrFolder);
        ASSERT_FALSE(error.IsError()) << error.AsString();
    }
    // Closed before the group is listed, so a group that can be seen always has a finished file.
    const CZuError error = ptrCollect->Close();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    COutputResources resource;
    resource.m_nIndex = nIndex;
    resource.m_strSourceVolume = strVolume;
    resource.m_strVolumeId = "id:" + strVolume;
    resource.m_ptrCollectConsumer = ptrCollect;
    m_listOutputResources.push_back(resource);
}

void CTestCallback::AddEmptyGroup(const std::string& strVolume)
{
    COutputResources resource;
    resource.m_nIndex = ++m_nOutputResourcesCount;
    resource.m_strSourceVolume = strVolume;
    m_listOutputResources.push_back(resource);
}

void CTestCallback::SetScanFailureCount(uint64_t ullCount)
{
    // The failure consumer counts the lines it writes: record that many failed files.
    std::shared_ptr<CItemConsumer> ptrConsumer;
    // The consumer is requested even for a count of 0, so it exists afterwards without any
    // failures.
    const CZuError error = GetScanFailureConsumer(ptrConsumer);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ASSERT_TRUE(ptrConsumer);
    for (uint64_t i = 0; i < ullCount; ++i)
    {
        auto ptrItem = std::make_shared<CItem>(CBagPtr(), "/failed/" + std::to_string(i));
        ptrItem->SetFileType(S_IFREG);
        ptrItem->SetErrorCode(2);
        const CZuError processed = ptrConsumer->Process(ptrItem);
        ASSERT_FALSE(processed.IsError()) << processed.AsString();
    }
}
