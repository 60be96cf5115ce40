#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <limits>
#include <list>
#include <string>

#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"
#include "Base/TempFsUTF.h"
#include "Base/auto_fileptr.h"
#include "Base/auto_handle.h"

// File helpers. Files and folders are created 0640 and 0750 (never world-writable); no shell is
// ever involved. Wildcard patterns know only "*" (any run of characters, a leading "." not
// included); every other character stands for itself.
class FXFile
{
public:
    static constexpr uint32_t kMoveReplaceExisting = 1;

    // Creates one folder (0750). A folder that already exists is success; an existing non-folder
    // is errno EEXIST. The security argument is not used.
    static CZuError CreateFolder(const std::string& path, void* security = nullptr);
    // Creates the folder and its missing parents.
    static CZuError CreateFoldersIteratively(const std::string& path, void* security = nullptr);

    // Deletes the entries of a folder whose names match the pattern (never sub-folders, never
    // following links). The one-argument form takes the pattern in the last component of a path.
    // A missing folder or no match is success; the first failing deletion is returned after all
    // others were tried.
    static CZuError DeleteMatchingFiles(const std::string& folder, const std::string& pattern, uint32_t flags = 0);
    static CZuError DeleteMatchingFiles(const std::string& pathPattern, uint32_t flags = 0);
    // Full paths of the non-folder entries of a folder whose names match, sorted by name.
    static CZuError GetMatchingFiles(const std::string& folder, const std::string& pattern,
                                     std::list<std::string>& files, bool includeFolders = false);
    static bool MatchesPattern(const std::string& name, const std::string& pattern);

    // True when something that is not a folder exists under this name.
    static bool DoesFileExist(const std::string& path);
    // Removes a file; a missing file is Win32 2, other failures are errno errors.
    static CZuError RemoveFile(const std::string& path);
    // Renames; with kMoveReplaceExisting an existing target is replaced, without it an existing
    // target is Win32 183. Across file systems the file is copied and the source removed.
    static CZuError QDMoveFileEx(const std::string& source, const std::string& target, uint32_t flags);
    // Copies one file, replacing an existing target (the copy is written to a temporary name and
    // renamed when complete, so the target is never half written). The source is opened as every
    // file the agent reads (OpenForReading: a regular file, never through a symbolic link in its
    // place). The flags are not used.
    static CZuError QDCopyFile(const std::string& source, const std::string& target, uint32_t flags = 0);

    // Every file the agent reads (the agent home's files, fixtures, the host's inputs) is opened
    // through OpenForReading or ReadWholeFile: never through a symbolic link in its place
    // (O_NOFOLLOW), never waiting on a FIFO (O_NONBLOCK), regular files only (fstat), and never
    // more than the cap of its kind. A file over its cap is an error, never cut short.
    enum EReadKind
    {
        eReadSettings,  // the agent settings file
        eReadFixture,   // a management-server fixture (JSON)
        eReadRules,     // an error-control rule document (XML)
        eReadJobFile,   // a job's journal or scripted answers
        eReadTestKind,  // a test-kind fixture given to the host
        eReadPassword,  // a password read from standard input
        eReadSmallFile, // any other small file read whole
        eReadCollectFile, // a collect file, read as a stream through OpenForReading (no size cap)
        eReadContent,     // a file of the protected content, read with the scan's own identity
                          // (never as root while a user is impersonated; no size cap)
        eReadListedFile   // a file of the content that a job's list names by its path, read as
                          // eReadContent and reached without following a symbolic link anywhere on
                          // its path: the path must be absolute and canonical, and a folder on it
                          // that is a link is errno ELOOP as a link in the file's place is
    };
    static constexpr size_t kMaxSettingsBytes = size_t(4) << 20;
    static constexpr size_t kMaxFixtureBytes = size_t(4) << 20;
    static constexpr size_t kMaxRulesBytes = size_t(4) << 20;
    static constexpr size_t kMaxJobFileBytes = size_t(16) << 20;
    static constexpr size_t kMaxTestKindBytes = size_t(1) << 20;
    static constexpr size_t kMaxPasswordBytes = 4096;
    static constexpr size_t kMaxSmallFileBytes = size_t(4) << 20;
    static constexpr size_t kMaxCollectFileBytes = std::numeric_limits<size_t>::max();
    static size_t MaxBytes(EReadKind kind);
    // "settings file", "fixture", ... (for messages).
    static const char* KindName(EReadKind kind);

    // Opens a file for reading and examines it. Errors, each with a text naming the file and the
    // reason: missing Win32 2; a symbolic link in its place errno ELOOP; a folder, FIFO, device or
    // socket Win32 13; larger than the kind's cap errno EFBIG; others (EACCES, ...) errno errors.
    static CZuError OpenForReading(const std::string& path, EReadKind kind, auto_handle& fd, struct stat& status);
    // Reads a whole file of this kind (errors as OpenForReading; text untouched on error).
    static CZuError ReadWholeFile(const std::string& path, std::string& text, EReadKind kind);
    // The same with an explicit cap.
    static CZuError ReadWholeFile(const std::string& path, std::string& text, size_t maxBytes = kMaxSmallFileBytes);
    // Appends what is left of an open descriptor to text; more than maxBytes is errno EFBIG
    // (text then unchanged), read failures errno errors.
    static CZuError ReadOpenFile(int fd, std::string& text, size_t maxBytes = kMaxSmallFileBytes);
    // One line (without its line feed) of at most the kind's cap from a stream such as standard
    // input; a longer line is errno EFBIG and nothing more than cap + 1 bytes is taken.
    static CZuError ReadLine(std::istream& in, std::string& line, EReadKind kind);
    // Opens a file for appending (created 0640): no link followed, no wait on a FIFO without
    // reader, regular files only (errors as OpenForReading).
    static CZuError OpenForAppend(const std::string& path, auto_handle& fd);
    // Opens (creates) the lock file `lockPath` as OpenForAppend does and waits for an exclusive
    // flock on it; the lock is held while `fd` stays open and the kernel drops it with the process.
    static CZuError LockExclusive(const std::string& lockPath, auto_handle& fd);

    // Opens a stream file ("r", "w", "a", with "+" and "b"); new files are 0640.
    static CZuError qdfopen(auto_fileptr& file, const std::string& path, const char* mode);
    static CZuError qdfopen(const std::string& path, const char* mode, auto_fileptr& file)
    {
        return qdfopen(file, path, mode);
    }
    // As above; null with errno set on failure.
    static FILE* qdfopen(const std::string& path, const char* mode);

    // Status of one file, read at most once (without following a final symbolic link).
    class CFileData
    {
    public:
        enum FileNameMode
        {
            eFullPath = 0,
            eSplitParentAndName = 1
        };

        CFileData();
        CFileData(const std::string& path, FileNameMode mode, const statBuffer_t* status = nullptr);
        CFileData(const std::string& path, int mode, const statBuffer_t* status = nullptr)
            : CFileData(path, FileNameMode(mode), status)
        {
        }
        ~CFileData() {}

        // The name becomes the whole path; with a status record the state is "fetched".
        void setFile(const std::string& path, const statBuffer_t* status = nullptr);

        // Reads the status when not yet done; answers whether it is available.
        bool getFileInfo();
        bool good();
        int getLastError() const { return m_lastError; }

        // After a failed read these answer 0 and clear times.
        uint64_t getSize();
        CTimeStamp getCreationTime();   // status-change time
        CTimeStamp getLastWriteTime();  // modification time
        uint64_t getFileID();           // inode number
        uint64_t getDeviceId();

        const std::string& getName() const { return m_name; }
        const std::string& getParent() const { return m_parent; }
        std::string getFullPath() const;
        // The status record (valid when good()).
        const statBuffer_t& getStatus() const { return m_status; }
        int getState() const { return m_state; }

    private:
        std::string m_name;
        std::string m_parent;
        int32_t m_state;  // 0 not yet read, 1 read, -1 failed
        statBuffer_t m_status;
        int32_t m_lastError;
        FileNameMode m_mode;
    };
};
