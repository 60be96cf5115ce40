#pragma once
// The interface between the agent and the libraries it loads by name at run time (the plug-ins of
// Platform/Loadable). A plug-in links against nothing of the agent: it reaches the agent only
// through the host table it is handed when it is loaded, and the agent reaches it only through the
// entries of its kind's header. Everything here is declarations, inline code and the C++ runtime,
// so that neither side needs a symbol of the other beyond the entries it looks up by name.
//
// Loading: the agent looks up the entry "SkerroPluginInit" first and calls it with the interface
// version it was built with and its host table; the plug-in keeps the table and answers the
// version it was built with. A library without the entry, or whose version differs, is refused
// and none of its other entries is called.
//
// Change kSkerroPluginInterfaceVersion whenever anything in Interface/ changes its layout or meaning.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t kSkerroPluginInterfaceVersion = 3;

// An error as it crosses the interface: success (kind eNone) or a number of a kind, the text a
// person reads (every text of the error, innermost first, joined by ": ") and what a person can do
// about it. The agent turns it into its own error value and back.
struct SPluginError
{
    enum EKind : int32_t
    {
        eNone = 0,
        eWin32 = 1,
        eErrNo = 2,
        eQDResult = 3,
        eEventMessage = 8
    };
    int32_t kind = eNone;
    int64_t number = 0;
    std::string text;
    // What a person can do about the error, as the agent's errors carry it (CZuError::Advise): the
    // key (a value of EAdvice, Base/EAdvice.h), its arguments and the errno the system answered,
    // innermost first.
    struct Advice
    {
        int32_t key = 0;
        int32_t answer = 0;
        std::vector<std::string> arguments;
    };
    std::vector<Advice> advice;

    bool IsError() const { return kind != eNone; }
    static SPluginError Success() { return SPluginError(); }
    static SPluginError Win32(uint32_t uNumber, std::string strText) { return Make(eWin32, uNumber, std::move(strText)); }
    // The text ends with the system's text of the number, as the agent's errno errors read.
    static SPluginError ErrNo(int nErrNo, std::string strText)
    {
        const char* pszSystem = nErrNo > 0 ? std::strerror(nErrNo) : nullptr;
        if (pszSystem && strText.find(pszSystem) == std::string::npos)
            strText += std::string(": ") + pszSystem;
        return Make(eErrNo, nErrNo, std::move(strText));
    }
    static SPluginError Make(int32_t nKind, int64_t llNumber, std::string strText)
    {
        SPluginError error;
        error.kind = nKind;
        error.number = llNumber;
        error.text = std::move(strText);
        return error;
    }
    // Names what a person can do about the error (key: a value of EAdvice), as CZuError::Advise.
    SPluginError& Advise(int32_t nKey, std::vector<std::string> arguments)
    {
        if (IsError())
            advice.push_back(Advice{nKey, kind == eErrNo ? int32_t(number) : 0, std::move(arguments)});
        return *this;
    }
    // Adds an outer text, as the agent's errors do ("<outer>: <inner>").
    SPluginError& Push(const std::string& strOuter)
    {
        text = text.empty() ? strOuter : text + ": " + strOuter;
        return *this;
    }
};

// One change bitmap of a block-level volume (the agent's change bitmap files): byte k of bits
// holds blocks 8k..8k+7, least significant bit first.
struct SPluginBlockBitmap
{
    std::string strVolume;
    uint64_t ullBlockSize = 0;
    uint64_t ullBlocks = 0;
    std::vector<uint8_t> bits;
};

// One file system of the storage array's fixture, as the agent's storage stand-in describes it.
struct SPluginFilerCopy
{
    std::string strArray;
    std::string strName;
    std::string strPath;
};
struct SPluginFileSystem
{
    SPluginFilerCopy primary;
    std::string strSource;
    bool bFlexGroup = false;
    bool bSnapDiff = true;
    bool bVolumeFromIndex = false;
    bool bHasSecondary = false;
    SPluginFilerCopy secondary;
    int32_t nControlHostId = 0;
};

// One snapshot of a snapshot job's fixture (the folder copies "skerro-admin snapshot take" made).
struct SPluginSnapVolume
{
    std::string strSource;
    std::string strSnapshot;
    uint64_t ullArchiveFileId = 0;
    std::string strMountOptions;
    uint32_t uVolumeFlags = 0;
};
struct SPluginSnapJob
{
    std::vector<SPluginSnapVolume> volumes;
    std::vector<std::string> rawDevices;
};

// One emulated volume of the volume emulation (emulated disks and GPFS volumes).
struct SPluginEmulatedVolume
{
    std::string strMountPoint;
    bool bGpfs = false;
    bool bDCFreeze = false;
    std::vector<std::string> fileSetJunctions;
};

// The services of the agent a plug-in may call. Every method is virtual, so a call needs no symbol.
// The agent keeps the table alive while any plug-in is loaded; its methods may be called from any
// thread.
class IPluginHost
{
public:
    // -- The job journal (what the acceptance tests and recipes read) --
    // The job the process works for; 0 when none.
    virtual int64_t CurrentJobId() = 0;
    // Whether SIGINT or SIGTERM told the process to stop: the job then stops, removes its temporary
    // files and reports its failure. A plug-in that waits for anything outside the process asks it
    // while it waits (the signal may be taken on any thread: nothing wakes the wait for it) and
    // ends its wait.
    virtual bool IsInterrupted() = 0;
    // Records "<call> <fields>" for the job; false when the job's script makes the call fail, with
    // the scripted number and text (either may be null).
    virtual bool RecordCall(int64_t llJobId, const std::string& strCall, const std::string& strFields, uint32_t* pNumber,
                            std::string* pText) = 0;
    // Records a call for the process's job; the scripted failure as an error.
    virtual SPluginError RecordCurrentJobCall(const std::string& strCall, const std::string& strFields) = 0;
    // Appends one line to the job's journal.
    virtual SPluginError AppendJournal(int64_t llJobId, const std::string& strLine) = 0;
    // A text as the journal quotes it.
    virtual std::string Quote(const std::string& strText) = 0;

    // -- The log --
    // A line of the agent's log at a level (LOG levels: -1 warning, 0 and up detail).
    virtual void Log(int nLevel, const std::string& strText) = 0;

    // -- The agent home --
    virtual std::string HomeRoot() = 0;
    virtual std::string ServerDirectory() = 0;
    // Creates a folder of the agent home (and those above it) with the agent's modes.
    virtual SPluginError EnsureFolder(const std::string& strFolder) = 0;

    // -- Files --
    // Writes a whole file crash-safe (a temporary file renamed over it).
    virtual SPluginError WriteWholeFile(const std::string& strPath, const std::string& strData, uint32_t uMode) = 0;
    // Reads a small file through the agent's safe-open path (regular file, no link, size capped);
    // a missing file is Win32 2.
    virtual SPluginError ReadSmallFile(const std::string& strPath, std::string& strText) = 0;
    virtual bool FileExists(const std::string& strPath) = 0;
    virtual bool PathExists(const std::string& strPath) = 0;
    // The files of a folder whose names match a pattern ("*.bmp"), as full paths.
    virtual SPluginError MatchingFiles(const std::string& strFolder, const std::string& strPattern,
                                       std::vector<std::string>& files) = 0;
    virtual SPluginError DeleteMatchingFiles(const std::string& strFolder, const std::string& strPattern) = 0;
    // A missing file is Win32 2.
    virtual SPluginError RemoveFile(const std::string& strPath) = 0;
    // Copies a folder tree as a snapshot of it (data copied, links not followed, staying on the
    // file system dev, at most ullMaxBytes of data); false with the reason when it fails.
    virtual bool CopyTree(uint64_t ullDevice, uint64_t ullMaxBytes, const std::string& strFrom, const std::string& strTo,
                          std::string& strReason) = 0;
    // Whether a path lies below (or, bOrSame, is) a folder.
    virtual bool IsDescendantOf(const std::string& strPath, const std::string& strFolder, bool bOrSame) = 0;
    virtual bool IsSamePath(const std::string& strPath, const std::string& strOther) = 0;

    // -- Change bitmaps of block-level volumes --
    virtual SPluginError LoadBlockBitmap(const std::string& strPath, SPluginBlockBitmap& bitmap) = 0;
    virtual SPluginError SaveBlockBitmap(const std::string& strPath, const SPluginBlockBitmap& bitmap) = 0;
    // Adds the blocks of another bitmap of the same volume and block size (Win32 87 otherwise).
    virtual SPluginError OrBlockBitmap(SPluginBlockBitmap& bitmap, const SPluginBlockBitmap& other) = 0;
    // The runs of set blocks as byte ranges (offset, length); the last ends at ullImageBytes when
    // that is smaller (0: not bounded).
    virtual std::vector<std::pair<uint64_t, uint64_t>> BlockBitmapRuns(const SPluginBlockBitmap& bitmap,
                                                                       uint64_t ullImageBytes) = 0;
    // The bitmap of a whole image of ullImageBytes bytes, every block set (the default block size).
    virtual SPluginBlockBitmap FullBlockBitmap(const std::string& strVolume, uint64_t ullImageBytes) = 0;

    // -- The storage stand-ins' fixtures --
    // The storage array: whether it supports SnapDiff, and the Win32 number its script fails a
    // call of the SnapDiff engine with (0: none).
    virtual SPluginError FilerFacts(const std::string& strCall, bool& bSnapDiffSupported, uint32_t& uFailure) = 0;
    // The file system whose source folder holds a path (the deepest), or that an array names; found
    // false when none.
    virtual SPluginError FilerFileSystemOf(const std::string& strSourcePath, SPluginFileSystem& fileSystem, bool& bFound) = 0;
    virtual SPluginError FilerFileSystemNamed(const std::string& strArray, const std::string& strName,
                                              SPluginFileSystem& fileSystem, bool& bFound) = 0;
    // The folder holding a snapshot of a file system (Win32 1168 when no snapshot job copied it).
    virtual SPluginError FilerSnapshotFolder(const SPluginFileSystem& fileSystem, const std::string& strSnapshot,
                                             std::string& strFolder) = 0;
    // The metadata text of a copy of a file system for a snapshot and a path of that copy.
    virtual std::string FilerMetadataText(const SPluginFileSystem& fileSystem, bool bSecondary, const std::string& strSnapshot,
                                          const std::string& strPath) = 0;
    // The name of the snapshot a snapshot job took.
    virtual std::string FilerSnapshotName(int64_t llSnapJobId) = 0;
    // A snapshot job's fixture, and the folder that holds it.
    virtual SPluginError LoadSnapJob(int64_t llSnapJobId, SPluginSnapJob& snapJob) = 0;
    virtual std::string SnapJobFolder(int64_t llSnapJobId) = 0;
    // The emulated volumes.
    virtual SPluginError LoadEmulatedVolumes(std::vector<SPluginEmulatedVolume>& volumes) = 0;
    // The emulated volume that holds a path (the deepest mount point); found false when none.
    virtual SPluginError EmulatedVolumeHolding(const std::string& strPath, SPluginEmulatedVolume& volume, bool& bFound) = 0;
    // A fixture of the server stand-in, read through the safe-open path and checked (a missing file
    // is Win32 2, a malformed one Win32 13), as JSON text.
    virtual SPluginError LoadServerFixture(const std::string& strPath, std::string& strJson) = 0;

protected:
    ~IPluginHost() = default;
};

// The entry every plug-in exports; the agent calls it first. It keeps the host table (the same
// for the life of the process) and answers the interface version the plug-in was built with.
extern "C" typedef uint32_t (*PFN_SkerroPluginInit)(uint32_t uHostVersion, IPluginHost* pHost);
#define SKERRO_PLUGIN_INIT_ENTRY "SkerroPluginInit"

// Marks an entry a plug-in exports (the plug-ins are built with hidden visibility).
#define SKERRO_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
