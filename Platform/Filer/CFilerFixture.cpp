/*
 * Reads the description of the storage arrays from a JSON file in the agent home and answers
 * questions about it. Load checks the whole file into a local object and hands it over at the end;
 * the lookups then search that object by source path, by array and name, or by call name. The
 * snapshot functions are static and keep no state: they turn a job number into a name and back,
 * and SnapshotFolder uses that number to load the job's own fixture and find the copied folder.
 */
#include "Platform/Filer/CFilerFixture.h"

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Storage/CSnapJobFixture.h"

namespace
{
CZuError ReadFlag(const CServerFixtures::Record& record, const char* key, bool bDefault, bool& bValue, const std::string& file)
{
    // An absent key reads as the text of its default and so passes the check below; other
    // spellings such as "True" or "1" are errors.
    const std::string text = record.get<std::string>(key, bDefault ? "true" : "false");
    if (text != "true" && text != "false")
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s]: \"%s\" must be \"true\" or \"false\", not [%s]", file.c_str(), key,
                                       text.c_str());
    bValue = text == "true";
    return CZuError::Success();
}

CZuError ReadCopy(const CServerFixtures::Record& record, CFilerFixture::SCopy& copy, const std::string& file)
{
    copy.strArray = record.get<std::string>("array", "");
    copy.strName = record.get<std::string>("name", "");
    copy.strPath = record.get<std::string>("path", "");
    if (copy.strArray.empty() || copy.strName.empty() || copy.strPath.empty() || copy.strPath[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s]: a file system needs \"array\", \"name\" and an absolute \"path\"",
                                       file.c_str());
    return CZuError::Success();
}
}  // namespace

std::string CFilerFixture::FileOf()
{
    return CAgentHome::Root() + "/Filer/filer.json";
}

CZuError CFilerFixture::Load(CFilerFixture& filer)
{
    const std::string file = FileOf();
    CServerFixtures::Record record;
    CZuError error = CServerFixtures::Load(file, record);
    // A missing file gets its own error number, so a caller can tell it from a file that fails to
    // load for another reason, whose error is passed on.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No storage array is known [%s]", file.c_str());
    if (error.IsError())
        return error.Push(FXLOC);
    // Everything is read into a local object, so an error on a later entry leaves the caller's
    // filer as it was.
    CFilerFixture loaded;
    if ((error = ReadFlag(record, "snapDiffSupported", true, loaded.bSnapDiffSupported, file)).IsError())
        return error.Push(FXLOC);
    // Without a "fileSystems" list the load can still succeed, with no file systems.
    if (auto list = record.get_child_optional("fileSystems"))
    {
        for (const auto& entry : *list)
        {
            SFileSystem fs;
            if ((error = ReadCopy(entry.second, fs.primary, file)).IsError())
                return error.Push(FXLOC);
            fs.strSource = entry.second.get<std::string>("source", "");
            if (fs.strSource.empty() || fs.strSource[0] != '/')
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s]: file system [%s] needs an absolute \"source\"", file.c_str(),
                                               fs.primary.strName.c_str());
            const std::string form = entry.second.get<std::string>("form", "pipe");
            if (form != "pipe" && form != "brace")
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s]: \"form\" is \"pipe\" or \"brace\", not [%s]", file.c_str(),
                                               form.c_str());
            fs.bBraceForm = form == "brace";
            if ((error = ReadFlag(entry.second, "flexGroup", false, fs.bFlexGroup, file)).IsError() ||
                (error = ReadFlag(entry.second, "snapDiff", true, fs.bSnapDiff, file)).IsError() ||
                (error = ReadFlag(entry.second, "volumeFromIndex", false, fs.bVolumeFromIndex, file)).IsError())
                return error.Push(FXLOC);
            if (auto secondary = entry.second.get_child_optional("secondary"))
            {
                if ((error = ReadCopy(*secondary, fs.secondary, file)).IsError())
                    return error.Push(FXLOC);
                uint64_t id = 0;
                // An absent "controlHostId" reads as 0. The parser gets the upper limit before the
                // value is narrowed to int32_t.
                if (!CArguments::ParseWholeNumber(secondary->get<std::string>("controlHostId", "0"), CServerFixtures::kMaxSecondaryControlHostId, id))
                    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s]: \"controlHostId\" is not a number", file.c_str());
                fs.nControlHostId = int32_t(id);
                // Set after both checks; FileSystemNamed looks at the secondary copy only when
                // this is true.
                fs.bHasSecondary = true;
            }
            loaded.fileSystems.push_back(fs);
        }
    }
    if (auto failures = record.get_child_optional("fail"))
    {
        for (const auto& entry : *failures)
        {
            uint64_t number = 0;
            if (!CArguments::ParseWholeNumber(entry.second.data(), UINT32_MAX, number))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s]: failure of [%s] is not a number", file.c_str(), entry.first.c_str());
            // A scripted 0 is stored as 1, because FailureOf answers 0 for a call that does not
            // fail.
            loaded.m_failures.emplace_back(entry.first, uint32_t(number ? number : 1));
        }
    }
    filer = loaded;
    return CZuError::Success();
}

const CFilerFixture::SFileSystem* CFilerFixture::FileSystemOf(const std::string& strSourcePath) const
{
    // With sources "/data" and "/data/db", a path under "/data/db" matches both and the longer
    // source wins, whatever their order in the file. The answer points into fileSystems, so it is
    // good only while that vector is unchanged.
    const SFileSystem* pFound = nullptr;
    for (const SFileSystem& fs : fileSystems)
        if (FXPath::IsDescendantOf(strSourcePath, fs.strSource, true) && (!pFound || fs.strSource.size() > pFound->strSource.size()))
            pFound = &fs;
    return pFound;
}

const CFilerFixture::SFileSystem* CFilerFixture::FileSystemNamed(const std::string& strArray, const std::string& strName) const
{
    for (const SFileSystem& fs : fileSystems)
    {
        if (fs.primary.strArray == strArray && fs.primary.strName == strName)
            return &fs;
        if (fs.bHasSecondary && fs.secondary.strArray == strArray && fs.secondary.strName == strName)
            return &fs;
    }
    return nullptr;
}

uint32_t CFilerFixture::FailureOf(const std::string& strCall) const
{
    for (const auto& failure : m_failures)
        if (failure.first == strCall)
            return failure.second;
    return 0;
}

std::string CFilerFixture::SnapshotName(int64_t llSnapJobId)
{
    return "sd_" + std::to_string(llSnapJobId);
}

bool CFilerFixture::SnapJobOfSnapshot(const std::string& strSnapshot, int64_t& llSnapJobId)
{
    uint64_t id = 0;
    // A name shorter than three characters fails the comparison, so substr(3) never starts past
    // the end of the string. "sd_42" gives 42, while "sd_0" is refused. INT64_MAX as the limit
    // keeps the cast below in range.
    if (strSnapshot.compare(0, 3, "sd_") != 0 || !CArguments::ParseWholeNumber(strSnapshot.substr(3), INT64_MAX, id) || id == 0)
        return false;
    llSnapJobId = int64_t(id);
    return true;
}

CZuError CFilerFixture::SnapshotFolder(const SFileSystem& fileSystem, const std::string& strSnapshot, std::string& strFolder)
{
    int64_t llSnapJobId = 0;
    if (!SnapJobOfSnapshot(strSnapshot, llSnapJobId))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No snapshot is named [%s]", strSnapshot.c_str());
    CSnapJobFixture fixture;
    CZuError error = CSnapJobFixture::Load(llSnapJobId, fixture);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const CSnapJobFixture::SVolume& volume : fixture.volumes)
    {
        // The sources are compared as exact text: the file system and the job's fixture must spell
        // the folder alike, and a parent folder does not match.
        if (volume.strSource == fileSystem.strSource)
        {
            strFolder = volume.strSnapshot;
            return CZuError::Success();
        }
    }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Snapshot [%s] holds no copy of [%s]", strSnapshot.c_str(),
                                   fileSystem.strSource.c_str());
}

std::string CFilerFixture::MetadataText(const SFileSystem& fileSystem, const SCopy& copy, const std::string& strSnapshot,
                                        const std::string& strPath)
{
    // For copy fas1/vol1 and snapshot sd_7 this gives "fas1|vol1|sd_7|" and then the path. The
    // pipe form has no field for the SnapDiff flag; the brace form takes it from the file system,
    // so both copies report the same.
    if (!fileSystem.bBraceForm)
        return copy.strArray + "|" + copy.strName + "|" + strSnapshot + "|" + strPath;
    return "{ArrayName:" + copy.strArray + ",FileSystem:" + copy.strName + ",Snapshot:" + strSnapshot + ",Path:" + strPath +
           ",SnapDiffEnabled:" + (fileSystem.bSnapDiff ? "true" : "false") + "}";
}
