#include "CallbackTestSupport.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/ScanEngine/CItem.h"
#include "Scan/CFileSystemScanFailureConsumer.h"

CCallbackTestHome::CCallbackTestHome() : m_hadPrevious(false)
{
    char pattern[] = "/tmp/skerro-callback-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? made : "";
    const char* previous = getenv("SKERRO_HOME");
    m_hadPrevious = previous != nullptr;
    if (previous)
        m_previous = previous;
    setenv("SKERRO_HOME", m_path.c_str(), 1);
    m_results = MakeFolder("JobResults/2_17");
}

CCallbackTestHome::~CCallbackTestHome()
{
    if (m_hadPrevious)
        setenv("SKERRO_HOME", m_previous.c_str(), 1);
    else
        unsetenv("SKERRO_HOME");
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::string CCallbackTestHome::MakeFolder(const std::string& relative) const
{
    const std::string path = m_path + "/" + relative;
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    chmod(path.c_str(), 0750);
    return path;
}

void CCallbackTestHome::WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool CCallbackTestHome::Exists(const std::string& path)
{
    struct stat status;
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
    ptrOptions = m_ptrScannerOptions;
    return CZuError::Success();
}

std::shared_ptr<CFileNameFactory> CTestCallback::GetFileNameFactory(unsigned int uBackupLevel,
                                                                    const std::string& strResultsPath)
{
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
    const int32_t nIndex = ++m_nOutputResourcesCount;
    auto ptrCollect = std::make_shared<CUnixFlatCollectFile>(0, m_ptrFileNameFactory->WorkUnitCollect(nIndex), "w");
    for (int i = 0; i < nFiles; ++i)
        ptrCollect->RawWriteItem("*??" + strVolume + "/file" + std::to_string(i) + "|" + std::to_string(nFileSize),
                                 nFileSize);
    for (int i = 0; i < nFolders; ++i)
    {
        auto ptrFolder = std::make_shared<CItem>(CBagPtr(), strVolume + "/folder" + std::to_string(i));
        ptrFolder->SetFileType(S_IFDIR);
        ptrCollect->Process(ptrFolder);
    }
    ptrCollect->Close();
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
    std::shared_ptr<CItemConsumer> ptrConsumer;
    GetScanFailureConsumer(ptrConsumer);
    ptrConsumer->setProcessedItemsCount(ullCount);
}

CLogCapture::CLogCapture(int level) : m_previousLevel(g_ptrLogWriter->GetLevel())
{
    g_ptrLogWriter->SetLevel(level);
    g_ptrLogWriter->SetSink([this](int lineLevel, const std::string&, int, const std::string& text) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.emplace_back(lineLevel, text);
    });
}

CLogCapture::~CLogCapture()
{
    g_ptrLogWriter->SetSink(CLogWriter::Sink());
    g_ptrLogWriter->SetLevel(m_previousLevel);
}

std::vector<std::string> CLogCapture::Lines() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> lines;
    for (const auto& line : m_lines)
        lines.push_back(line.second);
    return lines;
}

size_t CLogCapture::Count(const std::string& text, int level) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    size_t count = 0;
    for (const auto& line : m_lines)
        if (line.first == level && line.second.find(text) != std::string::npos)
            ++count;
    return count;
}

bool CLogCapture::Contains(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& line : m_lines)
        if (line.second.find(text) != std::string::npos)
            return true;
    return false;
}
