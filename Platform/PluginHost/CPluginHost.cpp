/*
 * Gives plug-ins their way into the agent: Attach hands a loaded library the one host object, and
 * the library then calls back through its methods. Those methods mostly forward to the agent's own
 * classes and translate at the border, turning errors into SPluginError and fixtures and bitmaps
 * into the plain SPlugin structures. FromPluginError makes the opposite trip for errors a plug-in
 * returns. The host keeps no data between calls, so a fixture is loaded again for each question.
 * Where an answer is filled from a loaded fixture or bitmap, a failed load leaves that answer
 * unchanged.
 */
#include "Platform/PluginHost/CPluginHost.h"

#include <sys/stat.h>

#include <list>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/CZuLibrary.h"
#include "Base/FXErrorPrivate.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Filer/CFilerFixture.h"
#include "Platform/JobManager/CJobInterrupt.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/Mount/CVolumeEmulation.h"
#include "Platform/Storage/CBlockBitmap.h"
#include "Platform/Storage/CSnapJobFixture.h"
#include "Platform/Storage/CTreeCopy.h"

namespace
{
// A file system of the storage fixtures crosses the interface field by field, the same fields
// both ways (the two types name them alike).
template <typename TOut, typename TIn>
TOut CopyFileSystem(const TIn& fileSystem)
{
    // The braces below fill array, name and path by position, so both location types must declare
    // these three members in this order. A field added to the file system has to be added here
    // too, or it is silently dropped in both directions.
    TOut out;
    out.primary = {fileSystem.primary.strArray, fileSystem.primary.strName, fileSystem.primary.strPath};
    out.strSource = fileSystem.strSource;
    out.bFlexGroup = fileSystem.bFlexGroup;
    out.bSnapDiff = fileSystem.bSnapDiff;
    out.bVolumeFromIndex = fileSystem.bVolumeFromIndex;
    out.bHasSecondary = fileSystem.bHasSecondary;
    out.secondary = {fileSystem.secondary.strArray, fileSystem.secondary.strName, fileSystem.secondary.strPath};
    out.nControlHostId = fileSystem.nControlHostId;
    return out;
}

CFilerFixture::SFileSystem FromPlugin(const SPluginFileSystem& fileSystem)
{
    return CopyFileSystem<CFilerFixture::SFileSystem>(fileSystem);
}

SPluginFileSystem ToPlugin(const CFilerFixture::SFileSystem& fileSystem)
{
    return CopyFileSystem<SPluginFileSystem>(fileSystem);
}

SPluginEmulatedVolume ToPlugin(const CVolumeEmulation::SVolume& volume)
{
    // The GPFS question is settled on the agent's side and crosses as a plain flag. Of each file
    // set only the junction crosses.
    SPluginEmulatedVolume out;
    out.strMountPoint = volume.mountPoint;
    out.bGpfs = CVolumeEmulation::IsGpfs(volume);
    out.bDCFreeze = volume.bDCFreeze;
    for (const CVolumeEmulation::SFileSet& fileSet : volume.fileSets)
        out.fileSetJunctions.push_back(fileSet.junction);
    return out;
}
// Block bitmaps cross the interface as their bits; blocks past the count are never set.
SPluginBlockBitmap ToPlugin(const CBlockBitmap& bitmap)
{
    SPluginBlockBitmap out;
    out.strVolume = bitmap.GetVolume();
    out.ullBlockSize = bitmap.GetBlockSize();
    out.ullBlocks = bitmap.GetBlockCount();
    // Rounds up to whole bytes: 10 blocks need (10 + 7) / 8 = 2 bytes. All start at zero, so only
    // set blocks have to be written.
    out.bits.assign(size_t((out.ullBlocks + 7) / 8), 0);
    for (uint64_t block = 0; block < out.ullBlocks; ++block)
        if (bitmap.IsSet(block))
            out.bits[size_t(block / 8)] |= uint8_t(1u << (block % 8));
    return out;
}

CBlockBitmap FromPlugin(const SPluginBlockBitmap& bitmap)
{
    CBlockBitmap out(bitmap.strVolume, bitmap.ullBlockSize, bitmap.ullBlocks);
    // Stops at the block count or at the end of the bytes, whichever comes first. With 10 blocks
    // but a single byte, blocks 8 and 9 stay clear instead of being read past the end, and spare
    // bits above the count are ignored.
    for (uint64_t block = 0; block < bitmap.ullBlocks && block / 8 < bitmap.bits.size(); ++block)
        if (bitmap.bits[size_t(block / 8)] & (1u << (block % 8)))
            out.Set(block);
    return out;
}
}  // namespace

CPluginHost& CPluginHost::Get()
{
    // Made on first use and kept until the process ends, because attached plug-ins are given its
    // address.
    static CPluginHost host;
    return host;
}

// Has to succeed before any other entry of the library is used, as MakeFromPluginFactory does. A
// library without the init entry is refused as no plug-in of this agent, and an entry found with a
// null address is refused separately, since calling it would crash.
CZuError CPluginHost::Attach(const CZuLibrary& library)
{
    void* pAddress = nullptr;
    CZuError error = library.GetAddress(SKERRO_PLUGIN_INIT_ENTRY, pAddress);
    if (error.IsError())
        return error.Push(FXLOC, "Library [%s] is no plug-in of this agent", library.GetPath().c_str());
    if (!pAddress)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kProcNotFound, "Library [%s] has a null %s", library.GetPath().c_str(),
                                       SKERRO_PLUGIN_INIT_ENTRY);
    // The entry receives the agent's interface version along with the host and answers the version
    // the library was built for. Anything but an exact match is refused, because the two sides
    // would disagree on the layout of the host and the structures.
    const uint32_t uVersion = reinterpret_cast<PFN_SkerroPluginInit>(pAddress)(kSkerroPluginInterfaceVersion, &Get());
    if (uVersion != kSkerroPluginInterfaceVersion)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kBadFormat,
                                       "Library [%s] was built for plug-in interface %u; this agent has interface %u",
                                       library.GetPath().c_str(), uVersion, kSkerroPluginInterfaceVersion);
    return CZuError::Success();
}

// Flattens an agent error into kind, number, text and advice, which FromPluginError can build up
// again on the other side. Success crosses as success, without a look at the details.
SPluginError CPluginHost::ToPluginError(const CZuError& error)
{
    if (!error.IsError())
        return SPluginError::Success();
    const std::shared_ptr<FXErrorPrivate>& ptrDetail = error.GetDetail();
    // The kind crosses as its bare number, so the agent's kinds and those of SPluginError must be
    // numbered alike. An error without a detail record crosses as a Win32 error.
    const int32_t nKind = ptrDetail ? int32_t(ptrDetail->kind) : int32_t(SPluginError::eWin32);
    // The error's own texts (an error without any crosses without one, as it was).
    std::string text;
    // Joins the texts in the order GetTexts gives them: "a" and "b" become "a: b". The single
    // frames cannot be told apart afterwards.
    for (const std::string& frame : error.GetTexts())
        text += (text.empty() ? "" : ": ") + frame;
    SPluginError crossing = SPluginError::Make(nKind, FXErrorUtil::GetNumber(error), text);
    for (const SAdvice& advice : error.GetAdvice())
        crossing.advice.push_back(SPluginError::Advice{int32_t(advice.key), int32_t(advice.answer), advice.arguments});
    return crossing;
}

namespace
{
// Rebuilds the error with the maker that fits its kind, so that its number keeps its meaning. The
// text goes through "%s" because a percent sign in a plug-in's text must not be taken for a
// format.
CZuError Made(const SPluginError& error, const FXCodeLocation& location)
{
    switch (error.kind)
    {
    case SPluginError::eErrNo:
        return FXErrorUtil::ErrorErrNo(location, int(error.number), "%s", error.text.c_str());
    case SPluginError::eQDResult:
        return FXErrorUtil::ErrorQDResult(location, int(error.number), "%s", error.text.c_str());
    case SPluginError::eEventMessage:
        // An event message is made from its number alone, so the plug-in's text is pushed as an
        // extra frame, and an empty text adds no frame.
        if (error.text.empty())
            return FXErrorUtil::ErrorEventMessage(location, uint32_t(error.number));
        return FXErrorUtil::ErrorEventMessage(location, uint32_t(error.number)).Push(location, "%s", error.text.c_str());
    // Win32 errors and kinds unknown to this agent both end here, so an unfamiliar kind still
    // arrives as an error.
    default:
        return FXErrorUtil::ErrorWin32(location, uint32_t(error.number), "%s", error.text.c_str());
    }
}
}  // namespace

// The location is the caller's, since SPluginError as made by ToPluginError carries none from the
// other side.
CZuError CPluginHost::FromPluginError(const SPluginError& error, const FXCodeLocation& location)
{
    if (!error.IsError())
        return CZuError::Success();
    CZuError made = Made(error, location);
    // What the plug-in advised, with the answers the system gave it (the error is made here, so
    // its record is its own).
    for (const SPluginError::Advice& advice : error.advice)
    {
        SAdvice taken;
        taken.key = EAdvice(advice.key);
        taken.arguments = advice.arguments;
        taken.answer = advice.answer;
        made.GetDetail()->advice.push_back(std::move(taken));
        // The first answer other than 0 becomes the error's own: with no answer set before, advice
        // answered 0, 3, 5 leaves 3. Later answers remain only in their advice entries.
        if (made.GetDetail()->answer == 0)
            made.GetDetail()->answer = advice.answer;
    }
    return made;
}

int64_t CPluginHost::CurrentJobId() { return CJobJournal::GetCurrentJobId(); }

bool CPluginHost::IsInterrupted() { return CJobInterrupt::IsRaised(); }

bool CPluginHost::RecordCall(int64_t llJobId, const std::string& strCall, const std::string& strFields, uint32_t* pNumber,
                             std::string* pText)
{
    return CJobJournal::RecordCall(llJobId, strCall, strFields, pNumber, pText);
}

SPluginError CPluginHost::RecordCurrentJobCall(const std::string& strCall, const std::string& strFields)
{
    // Differs from RecordCall in that no job id is passed and a refusal comes back as an error
    // instead of a number and a text.
    return ToPluginError(CJobJournal::RecordCurrentJobCall(strCall, strFields));
}

SPluginError CPluginHost::AppendJournal(int64_t llJobId, const std::string& strLine)
{
    return ToPluginError(CJobJournal::Append(llJobId, strLine));
}

std::string CPluginHost::Quote(const std::string& strText) { return CJobJournal::Quote(strText); }

// Passed as an argument to "%s", never as the format, so percent signs in a plug-in's text are
// logged as they are.
void CPluginHost::Log(int nLevel, const std::string& strText) { LOG(nLevel, "%s", strText.c_str()); }

std::string CPluginHost::HomeRoot() { return CAgentHome::Root(); }

std::string CPluginHost::ServerDirectory() { return CAgentHome::ServerDirectory(); }

SPluginError CPluginHost::EnsureFolder(const std::string& strFolder) { return ToPluginError(CAgentHome::EnsureFolder(strFolder)); }

// Only the write bits of group and others are cleared, so 0666 becomes 0644 and 0755 stays as it
// is.
SPluginError CPluginHost::WriteWholeFile(const std::string& strPath, const std::string& strData, uint32_t uMode)
{
    // The agent writes nothing that others may change, whatever mode a plug-in asks for.
    return ToPluginError(CAtomicFileWriter::WriteWholeFile(strPath, strData, uMode & ~uint32_t(S_IWGRP | S_IWOTH)));
}

SPluginError CPluginHost::ReadSmallFile(const std::string& strPath, std::string& strText)
{
    return ToPluginError(FXFile::ReadWholeFile(strPath, strText, FXFile::eReadSmallFile));
}

bool CPluginHost::FileExists(const std::string& strPath) { return FXFile::DoesFileExist(strPath); }

bool CPluginHost::PathExists(const std::string& strPath) { return FXPath::DoesPathExist(strPath); }

SPluginError CPluginHost::MatchingFiles(const std::string& strFolder, const std::string& strPattern,
                                        std::vector<std::string>& files)
{
    // The agent's search fills a list while the interface uses a vector. The copy is made before
    // the error is looked at, so the vector's old content is replaced even when the search fails.
    std::list<std::string> found;
    CZuError error = FXFile::GetMatchingFiles(strFolder, strPattern, found);
    files.assign(found.begin(), found.end());
    return ToPluginError(error);
}

SPluginError CPluginHost::DeleteMatchingFiles(const std::string& strFolder, const std::string& strPattern)
{
    return ToPluginError(FXFile::DeleteMatchingFiles(strFolder, strPattern));
}

SPluginError CPluginHost::RemoveFile(const std::string& strPath) { return ToPluginError(FXFile::RemoveFile(strPath)); }

bool CPluginHost::CopyTree(uint64_t ullDevice, uint64_t ullMaxBytes, const std::string& strFrom, const std::string& strTo,
                           std::string& strReason)
{
    // The copier is made afresh for each call from the device and byte limit given. Its failure is
    // told by false and strReason, not by an SPluginError.
    return CTreeCopy(dev_t(ullDevice), ullMaxBytes).Copy(strFrom, strTo, strReason);
}

bool CPluginHost::IsDescendantOf(const std::string& strPath, const std::string& strFolder, bool bOrSame)
{
    return FXPath::IsDescendantOf(strPath, strFolder, bOrSame);
}

bool CPluginHost::IsSamePath(const std::string& strPath, const std::string& strOther) { return FXPath::IsSamePathAs(strPath, strOther); }

SPluginError CPluginHost::LoadBlockBitmap(const std::string& strPath, SPluginBlockBitmap& bitmap)
{
    // Loaded into a local bitmap first, so the plug-in's bitmap keeps its content when the file
    // cannot be read.
    CBlockBitmap loaded;
    CZuError error = CBlockBitmap::Load(strPath, loaded);
    if (error.IsError())
        return ToPluginError(error);
    bitmap = ToPlugin(loaded);
    return SPluginError::Success();
}

SPluginError CPluginHost::SaveBlockBitmap(const std::string& strPath, const SPluginBlockBitmap& bitmap)
{
    // The plug-in's bits are first rebuilt as a CBlockBitmap, so blocks whose bytes are absent are
    // saved as clear and bits above the block count are lost.
    return ToPluginError(FromPlugin(bitmap).Save(strPath));
}

SPluginError CPluginHost::OrBlockBitmap(SPluginBlockBitmap& bitmap, const SPluginBlockBitmap& other)
{
    // The merge works on a converted copy, and the plug-in's bitmap is replaced only after Or has
    // succeeded. A failed merge therefore changes nothing.
    CBlockBitmap merged = FromPlugin(bitmap);
    CZuError error = merged.Or(FromPlugin(other));
    if (error.IsError())
        return ToPluginError(error);
    bitmap = ToPlugin(merged);
    return SPluginError::Success();
}

std::vector<std::pair<uint64_t, uint64_t>> CPluginHost::BlockBitmapRuns(const SPluginBlockBitmap& bitmap, uint64_t ullImageBytes)
{
    return FromPlugin(bitmap).Runs(ullImageBytes);
}

SPluginBlockBitmap CPluginHost::FullBlockBitmap(const std::string& strVolume, uint64_t ullImageBytes)
{
    // Rounds up so that a partly filled last block is covered: an image of two blocks and one byte
    // gets three blocks, an empty image none. The block size is the agent's default, not one the
    // plug-in can choose.
    CBlockBitmap bitmap(strVolume, CBlockBitmap::kDefaultBlockSize,
                        (ullImageBytes + CBlockBitmap::kDefaultBlockSize - 1) / CBlockBitmap::kDefaultBlockSize);
    bitmap.SetAll();
    return ToPlugin(bitmap);
}

SPluginError CPluginHost::FilerFacts(const std::string& strCall, bool& bSnapDiffSupported, uint32_t& uFailure)
{
    CFilerFixture filer;
    CZuError error = CFilerFixture::Load(filer);
    if (error.IsError())
        return ToPluginError(error);
    // Both answers are set only after the fixture has loaded, so on an error they hold whatever
    // the caller put there. The failure number is the one scripted for strCall.
    bSnapDiffSupported = filer.bSnapDiffSupported;
    uFailure = filer.FailureOf(strCall);
    return SPluginError::Success();
}

namespace
{
// Loads the storage array's fixture and hands the file system that find() picks to the plug-in.
template <typename TFind>
SPluginError FindFilerFileSystem(const TFind& find, SPluginFileSystem& fileSystem, bool& bFound)
{
    // Cleared before the load, so the flag is valid in every outcome. Success with false means
    // that there is no such file system, and fileSystem is then left alone.
    bFound = false;
    CFilerFixture filer;
    CZuError error = CFilerFixture::Load(filer);
    if (error.IsError())
        return CPluginHost::ToPluginError(error);
    if (const CFilerFixture::SFileSystem* pFound = find(filer))
    {
        // Copied out here because pFound may point into filer, which is gone when this function
        // returns.
        fileSystem = ToPlugin(*pFound);
        bFound = true;
    }
    return SPluginError::Success();
}
}  // namespace

SPluginError CPluginHost::FilerFileSystemOf(const std::string& strSourcePath, SPluginFileSystem& fileSystem, bool& bFound)
{
    // Capturing by reference is enough, since the search runs before this call returns and is not
    // kept.
    return FindFilerFileSystem([&](const CFilerFixture& filer) { return filer.FileSystemOf(strSourcePath); }, fileSystem,
                               bFound);
}

SPluginError CPluginHost::FilerFileSystemNamed(const std::string& strArray, const std::string& strName,
                                               SPluginFileSystem& fileSystem, bool& bFound)
{
    return FindFilerFileSystem([&](const CFilerFixture& filer) { return filer.FileSystemNamed(strArray, strName); },
                               fileSystem, bFound);
}

SPluginError CPluginHost::FilerSnapshotFolder(const SPluginFileSystem& fileSystem, const std::string& strSnapshot,
                                              std::string& strFolder)
{
    // The plug-in hands back the whole file system, not a handle, so the fixture is not loaded
    // again here and the folder follows from the fields as passed.
    return ToPluginError(CFilerFixture::SnapshotFolder(FromPlugin(fileSystem), strSnapshot, strFolder));
}

std::string CPluginHost::FilerMetadataText(const SPluginFileSystem& fileSystem, bool bSecondary, const std::string& strSnapshot,
                                           const std::string& strPath)
{
    // Kept in a variable because the call below needs both the file system and one of its two
    // locations. bSecondary alone picks the location; bHasSecondary is not consulted.
    const CFilerFixture::SFileSystem converted = FromPlugin(fileSystem);
    return CFilerFixture::MetadataText(converted, bSecondary ? converted.secondary : converted.primary, strSnapshot, strPath);
}

std::string CPluginHost::FilerSnapshotName(int64_t llSnapJobId) { return CFilerFixture::SnapshotName(llSnapJobId); }

SPluginError CPluginHost::LoadSnapJob(int64_t llSnapJobId, SPluginSnapJob& snapJob)
{
    CSnapJobFixture fixture;
    CZuError error = CSnapJobFixture::Load(llSnapJobId, fixture);
    if (error.IsError())
        return ToPluginError(error);
    // Cleared only after a good load, so a reused structure does not pile up volumes and a failed
    // load leaves the old ones.
    snapJob.volumes.clear();
    for (const CSnapJobFixture::SVolume& volume : fixture.volumes)
        snapJob.volumes.push_back({volume.strSource, volume.strSnapshot, volume.ullArchiveFileId, volume.strMountOptions,
                                   volume.uVolumeFlags});
    snapJob.rawDevices = fixture.rawDevices;
    return SPluginError::Success();
}

std::string CPluginHost::SnapJobFolder(int64_t llSnapJobId) { return CSnapJobFixture::FolderOf(llSnapJobId); }

SPluginError CPluginHost::LoadEmulatedVolumes(std::vector<SPluginEmulatedVolume>& volumes)
{
    CVolumeEmulation emulation;
    CZuError error = CVolumeEmulation::Load(emulation);
    if (error.IsError())
        return ToPluginError(error);
    // Reached only after a good load, so the list is either replaced as a whole or left unchanged.
    volumes.clear();
    for (const CVolumeEmulation::SVolume& volume : emulation.volumes)
        volumes.push_back(ToPlugin(volume));
    return SPluginError::Success();
}

SPluginError CPluginHost::EmulatedVolumeHolding(const std::string& strPath, SPluginEmulatedVolume& volume, bool& bFound)
{
    // A path on no emulated volume is no error: the call succeeds with bFound false and does not
    // touch volume.
    bFound = false;
    CVolumeEmulation emulation;
    CZuError error = CVolumeEmulation::Load(emulation);
    if (error.IsError())
        return ToPluginError(error);
    if (const CVolumeEmulation::SVolume* pVolume = emulation.FindHolder(strPath))
    {
        // Converted to a copy while emulation, which the pointer was looked up in, still exists.
        volume = ToPlugin(*pVolume);
        bFound = true;
    }
    return SPluginError::Success();
}

SPluginError CPluginHost::LoadServerFixture(const std::string& strPath, std::string& strJson)
{
    CServerFixtures::Record record;
    CZuError error = CServerFixtures::Load(strPath, record);
    if (error.IsError())
        return ToPluginError(error);
    // The record crosses as text, so a plug-in does not have to share the agent's Record type. It
    // is the loaded record written out again, not the bytes of the file.
    strJson = CServerFixtures::ToText(record);
    return SPluginError::Success();
}
