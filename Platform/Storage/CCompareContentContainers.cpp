#include "Platform/Storage/CCompareContentContainers.h"

#include <functional>
#include <set>
#include <string_view>

#include <sqlite3.h>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CContentContainer.h"
#include "Platform/Storage/CContentDocumentFunctions.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/CSQLiteStatement.h"

namespace KJ
{
namespace
{
const char kEmptyPrevious[] =
    "CREATE TABLE prev.Folders(Id INTEGER PRIMARY KEY, Path TEXT NOT NULL UNIQUE, Metadata TEXT NOT NULL, "
    "TimeStamp INTEGER NOT NULL);"
    "CREATE TABLE prev.Files(Id INTEGER PRIMARY KEY, ParentId INTEGER NOT NULL, Name TEXT NOT NULL, "
    "Metadata TEXT NOT NULL, TimeStamp INTEGER NOT NULL, UNIQUE(ParentId, Name));";

const char kDeletedFolders[] =
    "SELECT Id, Path, Metadata FROM prev.Folders p WHERE NOT EXISTS (SELECT 1 FROM main.Folders c WHERE c.Path=p.Path) "
    "ORDER BY Path";
const char kDeletedFiles[] =
    "SELECT pd.Path, pf.Name, pf.Metadata FROM prev.Files pf JOIN prev.Folders pd ON pd.Id=pf.ParentId "
    "JOIN main.Folders cd ON cd.Path=pd.Path "
    "WHERE NOT EXISTS (SELECT 1 FROM main.Files cf WHERE cf.ParentId=cd.Id AND cf.Name=pf.Name) "
    "ORDER BY pd.Path, pf.Name";
const char kPreviousFilesOf[] = "SELECT Name, Metadata FROM prev.Files WHERE ParentId=?1 ORDER BY Name";
// Folders only in the current store, and folders both hold whose recorded identities differ (a
// folder replaced at its path, FolderReplaced), the fourth column telling the second kind (0 for
// the first, FolderReplaced's answer for the second).
const char kNewFolders[] =
    "SELECT c.Id, c.Path, c.Metadata, CASE WHEN p.Id IS NULL THEN 0 ELSE FolderReplaced(p.Metadata,c.Metadata) END "
    "FROM main.Folders c LEFT JOIN prev.Folders p ON p.Path=c.Path "
    "WHERE p.Id IS NULL OR FolderReplaced(p.Metadata,c.Metadata) "
    "ORDER BY c.Path";
// The current store's folders below a folder: ?1 and ?2 bound the stretch of paths that start
// with its path and "/" (text compares as bytes).
const char kCurrentFoldersBelow[] = "SELECT Id, Path, Metadata FROM main.Folders WHERE Path>?1 AND Path<?2 ORDER BY Path";
// The first folder of the current store from ?1 (inclusive) below ?2 (bounds as above).
const char kFirstCurrentFolderFrom[] = "SELECT Path FROM main.Folders WHERE Path>=?1 AND Path<?2 ORDER BY Path LIMIT 1";
// A previous folder's own row, kept in the current store (?1 its path): a folder that holds only
// what this scan recorded below it, no row of its own, marked when ?2 and ?3 are the attributes
// of a folder no walk read and of one held (the first job that records nothing below it names it
// deleted; a walk of it takes the folder as new).
const char kKeepHeldFolder[] =
    "INSERT INTO main.Folders(Path,Metadata,TimeStamp) "
    "SELECT Path, CASE WHEN ?2 IS NULL THEN Metadata ELSE MarkedUnseen(MarkedUnseen(Metadata,?2),?3) END, TimeStamp "
    "FROM prev.Folders WHERE Path=?1 ON CONFLICT(Path) DO NOTHING";
// The current store's folders no walk read (?1 the attribute) whose previous row an earlier job
// backed up (a walk read it, or it was held, ?2 the attribute) are held.
const char kHoldBackedUpFolders[] =
    "UPDATE main.Folders SET Metadata=MarkedUnseen(Metadata,?2) WHERE instr(Metadata,?1)>0 AND instr(Metadata,?2)=0 "
    "AND EXISTS (SELECT 1 FROM prev.Folders p WHERE p.Path=main.Folders.Path "
    "AND (instr(p.Metadata,?1)=0 OR instr(p.Metadata,?2)>0))";
// Files only in the current store whose folder both hold. The path index alone answers: a row's
// document is read only for the files listed. The fourth column of the files' queries tells a
// file the previous store holds too.
const char kNewFiles[] =
    "SELECT cd.Path, cf.Name, cf.Metadata, 0 FROM main.Files cf JOIN main.Folders cd ON cd.Id=cf.ParentId "
    "JOIN prev.Folders pd ON pd.Path=cd.Path "
    "WHERE NOT EXISTS (SELECT 1 FROM prev.Files pf WHERE pf.ParentId=pd.Id AND pf.Name=cf.Name) "
    "ORDER BY cd.Path, cf.Name";
// The same, and the files both hold whose previous row the job that wrote the store did not see
// (?1 the attribute of a folder that holds such a row, ?2 the row's own): used only when the
// previous store holds such a folder, so that the common comparison reads no document more.
const char kNewOrUnseenFiles[] =
    "SELECT cd.Path, cf.Name, cf.Metadata, pf.Id IS NOT NULL FROM main.Files cf JOIN main.Folders cd ON cd.Id=cf.ParentId "
    "JOIN prev.Folders pd ON pd.Path=cd.Path LEFT JOIN prev.Files pf ON pf.ParentId=pd.Id AND pf.Name=cf.Name "
    "WHERE pf.Id IS NULL OR (instr(pd.Metadata,?1)>0 AND instr(pf.Metadata,?2)>0) "
    "ORDER BY cd.Path, cf.Name";
// The same, and the files both hold that another file replaced at its path (FileReplaced), for a
// job that selects without the change time. Every file both hold has its two documents read (a
// seek into each table), so a job with the change time, whose time rule takes a file a rename put
// in place, does not pay for it. Byte-equal documents are the same file.
const char kNewOrReplacedFiles[] =
    "SELECT cd.Path, cf.Name, cf.Metadata, pf.Id IS NOT NULL FROM main.Files cf JOIN main.Folders cd ON cd.Id=cf.ParentId "
    "JOIN prev.Folders pd ON pd.Path=cd.Path LEFT JOIN prev.Files pf ON pf.ParentId=pd.Id AND pf.Name=cf.Name "
    "WHERE pf.Id IS NULL OR (pf.Metadata<>cf.Metadata AND FileReplaced(pd.Metadata,cd.Metadata,pf.Metadata,cf.Metadata)) "
    "ORDER BY cd.Path, cf.Name";
const char kNewOrReplacedOrUnseenFiles[] =
    "SELECT cd.Path, cf.Name, cf.Metadata, pf.Id IS NOT NULL FROM main.Files cf JOIN main.Folders cd ON cd.Id=cf.ParentId "
    "JOIN prev.Folders pd ON pd.Path=cd.Path LEFT JOIN prev.Files pf ON pf.ParentId=pd.Id AND pf.Name=cf.Name "
    "WHERE pf.Id IS NULL OR (pf.Metadata<>cf.Metadata AND FileReplaced(pd.Metadata,cd.Metadata,pf.Metadata,cf.Metadata)) "
    "OR (instr(pd.Metadata,?1)>0 AND instr(pf.Metadata,?2)>0) "
    "ORDER BY cd.Path, cf.Name";
// The previous store's folders its writer did not see (?1 the attribute), unless it held them (?2:
// no walk read them, what lies below has rows of its own), that the current store has no row of:
// everything the current store holds below one is new (a folder above a link's target the last job
// could not reach, which no walk of this scan read).
const char kUnseenFoldersGone[] =
    "SELECT Path FROM prev.Folders p WHERE instr(Metadata,?1)>0 AND instr(Metadata,?2)=0 "
    "AND NOT EXISTS (SELECT 1 FROM main.Folders c WHERE c.Path=p.Path) ORDER BY Path";
// Whether the previous store holds a folder with files its writer did not see (?1 the attribute).
const char kAnyUnseenFiles[] = "SELECT 1 FROM prev.Folders WHERE instr(Metadata,?1)>0 LIMIT 1";
const char kCurrentFilesOf[] = "SELECT Name, Metadata FROM main.Files WHERE ParentId=?1 ORDER BY Name";

// The paths the scan could not read, as bytes: the path, what starts every path below it, and
// the path's folder and name (for a file).
const char kUnreadTable[] =
    "CREATE TEMP TABLE Unread(Path BLOB PRIMARY KEY, Below BLOB NOT NULL, Parent BLOB NOT NULL, Name BLOB NOT NULL)";
const char kAddUnread[] = "INSERT OR IGNORE INTO temp.Unread(Path,Below,Parent,Name) VALUES(?1,?2,?3,?4)";
// Paths compare as bytes (a name need not be UTF-8).
const char kKeepUnreadFolders[] =
    "INSERT INTO main.Folders(Path,Metadata,TimeStamp) SELECT p.Path, p.Metadata, p.TimeStamp FROM prev.Folders p "
    "WHERE EXISTS (SELECT 1 FROM temp.Unread u WHERE CAST(p.Path AS BLOB)=u.Path "
    "OR substr(CAST(p.Path AS BLOB),1,length(u.Below))=u.Below) "
    "ON CONFLICT(Path) DO NOTHING";
const char kKeepUnreadFiles[] =
    "INSERT INTO main.Files(ParentId,Name,Metadata,TimeStamp) SELECT cd.Id, pf.Name, pf.Metadata, pf.TimeStamp "
    "FROM prev.Files pf JOIN prev.Folders pd ON pd.Id=pf.ParentId JOIN main.Folders cd ON cd.Path=pd.Path "
    "WHERE EXISTS (SELECT 1 FROM temp.Unread u WHERE CAST(pd.Path AS BLOB)=u.Path "
    "OR substr(CAST(pd.Path AS BLOB),1,length(u.Below))=u.Below "
    "OR (CAST(pd.Path AS BLOB)=u.Parent AND CAST(pf.Name AS BLOB)=u.Name)) "
    "ON CONFLICT(ParentId,Name) DO NOTHING";
// What this scan did not see is marked (MarkedUnseen): the folder rows at the paths it could not
// read (kept or its own: the next comparison takes such a folder and everything below it as new),
// the file rows at such paths, and the folders that hold those files (the next comparison looks
// for such files only in such folders).
const char kMarkUnreadFolders[] =
    "UPDATE main.Folders SET Metadata=MarkedUnseen(Metadata,?1) "
    "WHERE Path IN (SELECT CAST(u.Path AS TEXT) FROM temp.Unread u)";
const char kMarkUnreadFiles[] =
    "UPDATE main.Files SET Metadata=MarkedUnseen(Metadata,?1) WHERE Id IN (SELECT cf.Id FROM temp.Unread u "
    "JOIN main.Folders cd ON cd.Path=CAST(u.Parent AS TEXT) JOIN main.Files cf ON cf.ParentId=cd.Id "
    "AND cf.Name=CAST(u.Name AS TEXT))";
const char kMarkFoldersOfUnreadFiles[] =
    "UPDATE main.Folders SET Metadata=MarkedUnseen(Metadata,?1) WHERE Id IN (SELECT cd.Id FROM temp.Unread u "
    "JOIN main.Folders cd ON cd.Path=CAST(u.Parent AS TEXT) JOIN main.Files cf ON cf.ParentId=cd.Id "
    "AND cf.Name=CAST(u.Name AS TEXT))";

std::string Join(const std::string& strFolder, const std::string& strName)
{
    if (!strFolder.empty() && strFolder.back() == '/')
        return strFolder + strName;
    return strFolder + "/" + strName;
}

// The bounds of the paths strictly below a folder as kCurrentFoldersBelow takes them: every such
// path starts with the folder's path and "/" ("/" alone for the root), and "0" is the byte after
// "/".
void BelowBounds(const std::string& strFolder, std::string& strAfter, std::string& strBefore)
{
    const std::string strPrefix = strFolder == "/" ? std::string() : strFolder;
    strAfter = strPrefix + "/";
    strBefore = strPrefix + "0";
}

// Whether a strict ancestor of the path is in the set.
bool BelowOneOf(const std::set<std::string>& folders, const std::string& strPath)
{
    if (folders.empty())
        return false;
    for (size_t slash = strPath.rfind('/'); slash != std::string::npos && slash > 0; slash = strPath.rfind('/', slash - 1))
    {
        if (folders.count(strPath.substr(0, slash)))
            return true;
    }
    return strPath.size() > 1 && strPath[0] == '/' && folders.count("/");
}

// Whether one of the paths lies below the folder.
bool HoldsOneOf(const std::set<std::string>& paths, const std::string& strFolder)
{
    const std::string strBelow = strFolder == "/" ? strFolder : strFolder + "/";
    const auto it = paths.lower_bound(strBelow);
    return it != paths.end() && it->compare(0, strBelow.size(), strBelow) == 0;
}

// The path of the set at or above strPath (whole names); empty when none is.
std::string AtOrAboveIn(const std::set<std::string>& folders, const std::string& strPath)
{
    if (folders.empty())
        return std::string();
    if (folders.count(strPath))
        return strPath;
    for (size_t slash = strPath.rfind('/'); slash != std::string::npos && slash > 0; slash = strPath.rfind('/', slash - 1))
        if (folders.count(strPath.substr(0, slash)))
            return strPath.substr(0, slash);
    return strPath.size() > 1 && strPath[0] == '/' && folders.count("/") ? std::string("/") : std::string();
}

bool AtOrBelowOneOf(const std::set<std::string>& folders, const std::string& strPath)
{
    return !AtOrAboveIn(folders, strPath).empty();
}
}  // namespace

class CCompareContentContainers::CImpl
{
public:
    CImpl(const std::string& strCurrent, const std::string& strPrevious,
          const CCompareContentContainersCallbackPtr& ptrCallback)
        : m_strCurrent(strCurrent), m_strPrevious(strPrevious), m_ptrCallback(ptrCallback), m_bRecurseDeleted(false)
    {
    }

    // One side of the comparison: the folders only it holds (id, path, document), the files of
    // one of its folders (name, document), its files only it holds whose folder both hold
    // (folder path, name, document), and whom to tell.
    // With bReplaced, the folders' query gives a fourth column, FolderReplaced's answer for a
    // folder both hold: one replaced at its path is reported as new, and so is every folder below
    // it (kCurrentFoldersBelow) with its files, whatever the previous store holds of them; one
    // walked for the first time is reported alone.
    struct SSide
    {
        const char* folders;
        const char* filesOf;
        const char* files;
        bool bAlwaysDescend;
        bool bReplaced = false;
        // The files' query binds ?1 and ?2 to the unseen attributes (kNewOrUnseenFiles).
        bool bUnseen = false;
        // Rows at or below the paths this scan could not read are left out (IsUnread).
        bool bSkipUnread = false;
        // What lies below a folder of the previous store its writer did not see and the current
        // store has no row of is reported first, as below a replaced folder (the new side).
        bool bBelowUnseenGone = false;
        // A folder of the side that holds a folder of the current store has not gone: its files
        // are reported one by one (the deleted side).
        bool bHoldersStay = false;
        std::function<CZuError(const std::string&, const std::string&, bool&)> onFolder;
        std::function<CZuError(const std::string&, const std::string&)> onFile;
    };

    CZuError Attach();
    // With the roots the scan walked set (SetKeepOutside): the previous store's folders and files
    // only it holds that lie outside them count as paths the scan could not read. A folder that
    // holds a folder of the current store is not kept whole: its own row is (m_heldFolders), and
    // its files count one by one.
    CZuError AddUnreached();
    // Whether the current store holds a folder below strFolder that this scan recorded (not one
    // kept for a path it could not read).
    CZuError CurrentHoldsBelow(const std::string& strFolder, bool& bHolds);
    // Reports the files of one folder of the side (filesOf, prepared).
    CZuError ReportFilesOf(const SSide& side, CSQLiteStatement& files, int64_t llId, const std::string& strPath);
    CZuError KeepUnread();
    // Runs one of the statements that mark what this scan did not see, ?1 bound to the attribute.
    CZuError MarkUnseen(const char* pszStatement, const char* pszAttribute);
    // Whether the path is at or below one this scan could not read: its rows are the previous
    // store's, kept, and never new.
    bool IsUnread(const std::string& strPath) const;
    // Whether the previous store holds a folder with file rows its writer did not see.
    CZuError HasUnseenFiles(bool& bAny);
    CZuError ReportOnlyIn(const SSide& side);
    // Reports one folder of the side and, when the callback descends, its files (filesOf,
    // prepared); false in bDescended when it does not.
    CZuError ReportFolder(const SSide& side, CSQLiteStatement& files, int64_t llId, const std::string& strPath,
                          const std::string& strMetadata, bool& bDescended);
    // Reports every folder of the current store below a replaced one, with their files; the
    // folders whose contents the callback does not descend into go to skipped.
    CZuError ReportBelowReplaced(const SSide& side, CSQLiteStatement& files, const std::string& strFolder,
                                 std::set<std::string>& skipped);
    // Reports what lies below each of kUnseenFoldersGone (topmost first) as below a replaced folder;
    // the folders go to replaced.
    CZuError ReportBelowUnseenGone(const SSide& side, CSQLiteStatement& files, std::set<std::string>& skipped,
                                   std::set<std::string>& replaced);
    CZuError ReportDeleted();
    // Keeps what the backup holds of the folders above what this scan recorded (a link's target)
    // that no walk of it read: the previous store's folders ReportDeleted found holding it get
    // their rows (m_carriedFolders), and the current store's rows of such folders that an earlier
    // job backed up are marked held, so that the first job that records nothing below one names
    // it deleted.
    CZuError HoldBackedUpFolders();
    // Runs kKeepHeldFolder (prepared) for one folder, marked held or kept as it was.
    CZuError KeepHeldFolder(CSQLiteStatement& keep, const std::string& strPath, bool bMarked);
    CZuError ReportNew();
    CZuError Aborted(const FXCodeLocation& location);

    std::string m_strCurrent;
    std::string m_strPrevious;
    CCompareContentContainersCallbackPtr m_ptrCallback;
    bool m_bRecurseDeleted;
    bool m_bOwnerSet = false;
    bool m_bCheckedWhole = false;
    bool m_bFilesByIdentity = false;
    CContentContainerOwner m_owner;
    std::vector<std::string> m_unread;
    std::set<std::string> m_unreadSet;
    bool m_bKeepOutside = false;
    std::set<std::string> m_walkedRoots;
    std::vector<std::string> m_heldFolders;
    std::vector<std::string> m_carriedFolders;
    std::set<std::string> m_contentRoots;
    bool m_bPreviousUsed = false;
    CSQLiteDatabase m_db;
};

CZuError CCompareContentContainers::CImpl::Aborted(const FXCodeLocation& location)
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kOperationAborted, "The comparison of [%s] with [%s] was aborted", m_strCurrent.c_str(),
                                   m_strPrevious.c_str());
}

CZuError CCompareContentContainers::CImpl::Attach()
{
    CZuError usable = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No previous store named");
    if (!m_strPrevious.empty())
        usable = CContentContainer::CheckComplete(m_strPrevious, !m_bCheckedWhole);
    // A whole store of another chain is not compared with, nor replaced by an empty one.
    if (!usable.IsError() && m_bOwnerSet)
    {
        CZuError belongs = m_owner.Check(m_strPrevious);
        if (belongs.IsError())
            return belongs.Push(FXLOC, "This job takes its previous store from %s", m_owner.GetWhich().c_str());
    }
    CSQLiteStatement attach;
    CZuError error = attach.Prepare(m_db, "ATTACH DATABASE ?1 AS prev");
    if (error.IsError())
        return error.Push(FXLOC);
    if (usable.IsError())
    {
        LOG(-1, "Previous store [%s] is not used, everything in [%s] counts as new: %s", m_strPrevious.c_str(),
            m_strCurrent.c_str(), usable.AsString(eErrorOutputText).c_str());
        attach.BindText(1, ":memory:");
    }
    else
        attach.BindText(1, CSQLiteDatabase::ReadOnlyName(m_strPrevious));
    int nChanged = 0;
    error = attach.Run(nChanged);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot attach previous store [%s]", m_strPrevious.c_str());
    if (usable.IsError())
    {
        error = m_db.Execute(kEmptyPrevious);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    m_bPreviousUsed = !usable.IsError();
    return CZuError::Success();
}

CZuError CCompareContentContainers::CImpl::KeepUnread()
{
    if ((m_unread.empty() && m_heldFolders.empty()) || !m_bPreviousUsed)
        return CZuError::Success();
    CZuError error = m_db.Execute(kUnreadTable);
    CSQLiteStatement add;
    if (!error.IsError())
        error = add.Prepare(m_db, kAddUnread);
    for (const std::string& strPath : m_unread)
    {
        if (error.IsError())
            break;
        std::string strBelow = strPath;
        if (strBelow.empty() || strBelow.back() != '/')
            strBelow += '/';
        const size_t slash = strPath.rfind('/');
        const std::string strParent =
            slash == std::string::npos ? std::string() : (slash == 0 ? std::string("/") : strPath.substr(0, slash));
        const std::string strName = slash == std::string::npos ? strPath : strPath.substr(slash + 1);
        add.Reset();
        add.BindBlob(1, strPath.data(), strPath.size());
        add.BindBlob(2, strBelow.data(), strBelow.size());
        add.BindBlob(3, strParent.data(), strParent.size());
        add.BindBlob(4, strName.data(), strName.size());
        int nChanged = 0;
        error = add.Run(nChanged);
    }
    add.Finalize();
    if (!error.IsError())
        error = m_db.Execute("BEGIN IMMEDIATE");
    if (error.IsError())
        return error.Push(FXLOC, "Cannot note the paths this scan could not read");
    CSQLiteStatement held;
    if (!m_heldFolders.empty())
        error = held.Prepare(m_db, kKeepHeldFolder);
    for (const std::string& strHeld : m_heldFolders)
    {
        if (error.IsError())
            break;
        // The folders above the content are the way to it, which every scan takes: they are kept
        // as they were.
        error = KeepHeldFolder(held, strHeld, !HoldsOneOf(m_contentRoots, strHeld));
    }
    held.Finalize();
    if (!error.IsError())
        error = m_db.Execute(kKeepUnreadFolders);
    if (!error.IsError())
        error = m_db.Execute(kKeepUnreadFiles);
    if (!error.IsError())
        error = MarkUnseen(kMarkUnreadFolders, CContentContainer::kUnseenAttribute);
    if (!error.IsError())
        error = MarkUnseen(kMarkUnreadFiles, CContentContainer::kUnseenAttribute);
    if (!error.IsError())
        error = MarkUnseen(kMarkFoldersOfUnreadFiles, CContentContainer::kUnseenFilesAttribute);
    if (error.IsError())
    {
        FXErrorUtil::Ignore(m_db.Execute("ROLLBACK"), FXLOC, "the copy's failure is the one reported");
        return error.Push(FXLOC, "Cannot keep the previous entries of the paths this scan could not read in [%s]",
                          m_strCurrent.c_str());
    }
    error = m_db.CommitOrRollBack();
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(1, "The previous entries of %zu path(s) this scan could not read are kept in [%s]", m_unread.size(),
        m_strCurrent.c_str());
    return CZuError::Success();
}

CZuError CCompareContentContainers::CImpl::MarkUnseen(const char* pszStatement, const char* pszAttribute)
{
    CSQLiteStatement mark;
    CZuError error = mark.Prepare(m_db, pszStatement);
    if (error.IsError())
        return error.Push(FXLOC);
    mark.BindText(1, pszAttribute);
    int nChanged = 0;
    error = mark.Run(nChanged);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

bool CCompareContentContainers::CImpl::IsUnread(const std::string& strPath) const
{
    return AtOrBelowOneOf(m_unreadSet, strPath);
}

CZuError CCompareContentContainers::CImpl::AddUnreached()
{
    if (!m_bKeepOutside || !m_bPreviousUsed)
        return CZuError::Success();
    const size_t nBefore = m_unread.size();
    auto add = [this](const std::string& strPath) {
        if (AtOrBelowOneOf(m_walkedRoots, strPath) || IsUnread(strPath))
            return;
        m_unread.push_back(strPath);
        m_unreadSet.insert(strPath);
    };
    // A folder sorts before everything below it: the topmost of each stretch is added.
    CSQLiteStatement folders, filesOf;
    CZuError error = folders.Prepare(m_db, kDeletedFolders);
    if (!error.IsError())
        error = filesOf.Prepare(m_db, kPreviousFilesOf);
    bool bRow = false;
    while (!error.IsError() && !(error = folders.Step(bRow)).IsError() && bRow)
    {
        const std::string strPath = folders.ColumnText(1);
        bool bHolds = false;
        if (AtOrBelowOneOf(m_walkedRoots, strPath) || IsUnread(strPath) ||
            (error = CurrentHoldsBelow(strPath, bHolds)).IsError())
            continue;
        if (!bHolds)
        {
            add(strPath);
            continue;
        }
        m_heldFolders.push_back(strPath);
        filesOf.Reset();
        filesOf.BindInt64(1, folders.ColumnInt64(0));
        bool bFile = false;
        while (!(error = filesOf.Step(bFile)).IsError() && bFile)
            add(Join(strPath, filesOf.ColumnText(0)));
    }
    filesOf.Finalize();
    folders.Finalize();
    CSQLiteStatement files;
    if (!error.IsError())
        error = files.Prepare(m_db, kDeletedFiles);
    while (!error.IsError() && !(error = files.Step(bRow)).IsError() && bRow)
        add(Join(files.ColumnText(0), files.ColumnText(1)));
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read what the previous store [%s] holds outside the roots this scan walked",
                          m_strPrevious.c_str());
    LOG(0, "%zu path(s) of the previous store lie outside the roots this scan walked, which left paths unwalked: "
           "their entries are kept",
        m_unread.size() - nBefore);
    return CZuError::Success();
}

CZuError CCompareContentContainers::CImpl::CurrentHoldsBelow(const std::string& strFolder, bool& bHolds)
{
    // Rows kept for paths the scan could not read (KeepUnread) are no record of this scan: they are
    // stepped over, a kept stretch at a time.
    bHolds = false;
    std::string strAfter, strBefore;
    BelowBounds(strFolder, strAfter, strBefore);
    CSQLiteStatement first;
    CZuError error = first.Prepare(m_db, kFirstCurrentFolderFrom);
    while (!error.IsError())
    {
        first.Reset();
        first.BindText(1, strAfter);
        first.BindText(2, strBefore);
        bool bRow = false;
        error = first.Step(bRow);
        if (error.IsError() || !bRow)
            break;
        const std::string strPath = first.ColumnText(0);
        const std::string strKept = AtOrAboveIn(m_unreadSet, strPath);
        if (strKept.empty())
        {
            bHolds = true;
            break;
        }
        // Past the kept path's stretch: everything below it sorts before its path and "0"; a row
        // at the kept path itself is followed by its neighbours (no path holds a zero byte: the
        // first path after it is at least it and a byte 1).
        strAfter = strKept == strPath ? strPath + "\x01" : strKept + "0";
    }
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the folders below [%s] in [%s]", strFolder.c_str(), m_strCurrent.c_str());
    return CZuError::Success();
}

CZuError CCompareContentContainers::CImpl::HasUnseenFiles(bool& bAny)
{
    bAny = false;
    CSQLiteStatement any;
    CZuError error = any.Prepare(m_db, kAnyUnseenFiles);
    if (error.IsError())
        return error.Push(FXLOC);
    any.BindText(1, CContentContainer::kUnseenFilesAttribute);
    error = any.Step(bAny);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the folders of the previous store [%s]", m_strPrevious.c_str());
    return CZuError::Success();
}

CZuError CCompareContentContainers::CImpl::ReportFolder(const SSide& side, CSQLiteStatement& files, int64_t llId,
                                                        const std::string& strPath, const std::string& strMetadata,
                                                        bool& bDescended)
{
    bool bDescend = false;
    CZuError error = side.onFolder(strPath, strMetadata, bDescend);
    if (error.IsError())
        return error.Push(FXLOC);
    bDescended = bDescend || side.bAlwaysDescend;
    if (!bDescended)
        return CZuError::Success();
    return ReportFilesOf(side, files, llId, strPath);
}

CZuError CCompareContentContainers::CImpl::ReportFilesOf(const SSide& side, CSQLiteStatement& files, int64_t llId,
                                                         const std::string& strPath)
{
    files.Reset();
    files.BindInt64(1, llId);
    bool bFile = false;
    CZuError error;
    while (!(error = files.Step(bFile)).IsError() && bFile)
    {
        // A file row kept for a path the scan could not read is no record of this scan.
        const std::string strFile = Join(strPath, files.ColumnText(0));
        if (side.bSkipUnread && IsUnread(strFile))
            continue;
        error = side.onFile(strFile, files.ColumnText(1));
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CCompareContentContainers::CImpl::ReportBelowReplaced(const SSide& side, CSQLiteStatement& files,
                                                               const std::string& strFolder, std::set<std::string>& skipped)
{
    std::string strAfter, strBefore;
    BelowBounds(strFolder, strAfter, strBefore);
    CSQLiteStatement below;
    CZuError error = below.Prepare(m_db, kCurrentFoldersBelow);
    if (error.IsError())
        return error.Push(FXLOC);
    below.BindText(1, strAfter);
    below.BindText(2, strBefore);
    bool bRow = false;
    while (!(error = below.Step(bRow)).IsError() && bRow)
    {
        if (m_ptrCallback->IsAborted())
            return Aborted(FXLOC);
        const std::string strPath = below.ColumnText(1);
        if (BelowOneOf(skipped, strPath) || (side.bSkipUnread && IsUnread(strPath)))
            continue;
        const std::string strMetadata = below.ColumnText(2);
        if (strMetadata.find(CContentContainer::kNotWalkedAttribute) != std::string::npos)
        {
            // No walk read it: no item of the scan, but what it holds is.
            error = ReportFilesOf(side, files, below.ColumnInt64(0), strPath);
            if (error.IsError())
                return error.Push(FXLOC);
            continue;
        }
        bool bDescended = false;
        error = ReportFolder(side, files, below.ColumnInt64(0), strPath, strMetadata, bDescended);
        if (error.IsError())
            return error.Push(FXLOC);
        if (!bDescended)
            skipped.insert(strPath);
    }
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the folders below [%s]", strFolder.c_str());
    return CZuError::Success();
}

CZuError CCompareContentContainers::CImpl::ReportBelowUnseenGone(const SSide& side, CSQLiteStatement& files,
                                                                 std::set<std::string>& skipped,
                                                                 std::set<std::string>& replaced)
{
    CSQLiteStatement unseen;
    CZuError error = unseen.Prepare(m_db, kUnseenFoldersGone);
    if (error.IsError())
        return error.Push(FXLOC);
    unseen.BindText(1, CContentContainer::kUnseenAttribute);
    unseen.BindText(2, CContentContainer::kHeldAttribute);
    bool bRow = false;
    while (!(error = unseen.Step(bRow)).IsError() && bRow)
    {
        const std::string strPath = unseen.ColumnText(0);
        if (BelowOneOf(replaced, strPath) || IsUnread(strPath))
            continue;
        error = ReportBelowReplaced(side, files, strPath, skipped);
        if (error.IsError())
            return error.Push(FXLOC);
        replaced.insert(strPath);
    }
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the folders of the previous store [%s]", m_strPrevious.c_str());
    return CZuError::Success();
}

CZuError CCompareContentContainers::CImpl::ReportOnlyIn(const SSide& side)
{
    std::set<std::string> skipped;
    // Replaced folders whose whole subtree was reported.
    std::set<std::string> replaced;
    CSQLiteStatement folders, files;
    CZuError error = folders.Prepare(m_db, side.folders);
    if (!error.IsError())
        error = files.Prepare(m_db, side.filesOf);
    if (!error.IsError() && side.bBelowUnseenGone)
        error = ReportBelowUnseenGone(side, files, skipped, replaced);
    bool bRow = false;
    while (!error.IsError() && !(error = folders.Step(bRow)).IsError() && bRow)
    {
        if (m_ptrCallback->IsAborted())
            return Aborted(FXLOC);
        const std::string strPath = folders.ColumnText(1);
        const int64_t llReplaced = side.bReplaced ? folders.ColumnInt64(3) : 0;
        const bool bReplaced = llReplaced == CContentDocumentFunctions::kReplaced;
        // Only a row the previous store holds too can be a kept copy (the scan's own row at a path
        // it failed on, a link that leads nowhere, is new).
        if (BelowOneOf(skipped, strPath) || BelowOneOf(replaced, strPath) ||
            (side.bSkipUnread && llReplaced != 0 && IsUnread(strPath)))
            continue;
        const std::string strMetadata = folders.ColumnText(2);
        const bool bNotWalked = strMetadata.find(CContentContainer::kNotWalkedAttribute) != std::string::npos;
        if (side.bHoldersStay)
        {
            // What this scan recorded below it (a link's target inside a folder no link leads to
            // any more; the content's own folders, for a content pattern) is there: the folder
            // has not gone, and neither has the rest of its path; it is held (HoldBackedUpFolders).
            // Nor is a folder the previous store held only as the folder of what its scan recorded,
            // which no job backed up (no walk read it: the folder of a link's target), gone with
            // what it held.
            const bool bNeverBackedUp =
                bNotWalked && strMetadata.find(CContentContainer::kHeldAttribute) == std::string::npos;
            bool bHolds = bNeverBackedUp;
            if (!bHolds)
                error = CurrentHoldsBelow(strPath, bHolds);
            if (!error.IsError() && bHolds)
                error = ReportFilesOf(side, files, folders.ColumnInt64(0), strPath);
            if (error.IsError())
                return error.Push(FXLOC);
            if (bHolds && !bNeverBackedUp)
                m_carriedFolders.push_back(strPath);
            if (bHolds)
                continue;
        }
        if (side.bReplaced && bNotWalked)
        {
            // A folder of the current store no walk read (the folder of a link's target): no item
            // of the scan. Its files are, one by one (a link's target that is a file), and, when
            // the previous store's folder was another one or its writer did not see it, so is
            // everything below it.
            error = ReportFilesOf(side, files, folders.ColumnInt64(0), strPath);
            if (!error.IsError() && bReplaced)
                error = ReportBelowReplaced(side, files, strPath, skipped);
            if (error.IsError())
                return error.Push(FXLOC);
            if (bReplaced)
                replaced.insert(strPath);
            continue;
        }
        if (llReplaced == CContentDocumentFunctions::kFirstWalked)
        {
            // The folder above an earlier link's target, walked now: the folder itself is new; its
            // files and folders are compared with their own rows.
            bool bDescend = false;
            error = side.onFolder(strPath, strMetadata, bDescend);
            if (error.IsError())
                return error.Push(FXLOC);
            continue;
        }
        if (bReplaced)
            LOG(1, "The folder [%s] is not the folder the previous store records at its path, or the job that wrote that "
                   "store could not read it: it and everything below it count as new",
                strPath.c_str());
        bool bDescended = false;
        error = ReportFolder(side, files, folders.ColumnInt64(0), strPath, strMetadata, bDescended);
        if (error.IsError())
            return error.Push(FXLOC);
        if (!bDescended)
        {
            skipped.insert(strPath);
            continue;
        }
        if (bReplaced)
        {
            error = ReportBelowReplaced(side, files, strPath, skipped);
            if (error.IsError())
                return error.Push(FXLOC);
            replaced.insert(strPath);
        }
    }
    if (error.IsError())
        return error.Push(FXLOC);
    files.Finalize();
    folders.Finalize();

    CSQLiteStatement single;
    error = single.Prepare(m_db, side.files);
    if (!error.IsError() && side.bUnseen)
    {
        single.BindText(1, CContentContainer::kUnseenFilesAttribute);
        single.BindText(2, CContentContainer::kUnseenAttribute);
    }
    while (!error.IsError() && !(error = single.Step(bRow)).IsError() && bRow)
    {
        if (m_ptrCallback->IsAborted())
            return Aborted(FXLOC);
        // A file in or below a replaced folder was reported with it.
        const std::string strFolder = single.ColumnText(0);
        if (!replaced.empty() && (replaced.count(strFolder) || BelowOneOf(replaced, strFolder)))
            continue;
        const std::string strFile = Join(strFolder, single.ColumnText(1));
        if (side.bSkipUnread && single.ColumnInt64(3) != 0 && IsUnread(strFile))
            continue;
        error = side.onFile(strFile, single.ColumnText(2));
    }
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CCompareContentContainers::CImpl::ReportDeleted()
{
    SSide side;
    side.folders = kDeletedFolders;
    side.filesOf = kPreviousFilesOf;
    side.files = kDeletedFiles;
    side.bAlwaysDescend = m_bRecurseDeleted;
    side.bHoldersStay = true;
    side.onFolder = [this](const std::string& strPath, const std::string& strMetadata, bool& bDescend) {
        return m_ptrCallback->OnFolderInIndex1(strPath, strMetadata, bDescend);
    };
    side.onFile = [this](const std::string& strPath, const std::string& strMetadata) {
        return m_ptrCallback->OnFileInIndex1(strPath, "", "", strMetadata);
    };
    return ReportOnlyIn(side);
}

CZuError CCompareContentContainers::CImpl::KeepHeldFolder(CSQLiteStatement& keep, const std::string& strPath,
                                                          bool bMarked)
{
    keep.Reset();
    keep.BindText(1, strPath);
    if (bMarked)
    {
        keep.BindText(2, CContentContainer::kNotWalkedAttribute);
        keep.BindText(3, CContentContainer::kHeldAttribute);
    }
    int nChanged = 0;
    return keep.Run(nChanged);
}

CZuError CCompareContentContainers::CImpl::HoldBackedUpFolders()
{
    if (!m_bPreviousUsed)
        return CZuError::Success();
    CZuError error = m_db.Execute("BEGIN IMMEDIATE");
    CSQLiteStatement carry, hold;
    if (!error.IsError())
        error = carry.Prepare(m_db, kKeepHeldFolder);
    for (const std::string& strPath : m_carriedFolders)
    {
        if (error.IsError())
            break;
        error = KeepHeldFolder(carry, strPath, true);
    }
    carry.Finalize();
    if (!error.IsError())
        error = hold.Prepare(m_db, kHoldBackedUpFolders);
    int nHeld = 0;
    if (!error.IsError())
    {
        hold.BindText(1, CContentContainer::kNotWalkedAttribute);
        hold.BindText(2, CContentContainer::kHeldAttribute);
        error = hold.Run(nHeld);
    }
    hold.Finalize();
    if (!error.IsError())
        error = m_db.CommitOrRollBack();
    else
        FXErrorUtil::Ignore(m_db.Execute("ROLLBACK"), FXLOC, "the failure to hold the folders is the one reported");
    if (error.IsError())
        return error.Push(FXLOC, "Cannot keep the folders above what this scan recorded in [%s]", m_strCurrent.c_str());
    if (!m_carriedFolders.empty() || nHeld > 0)
        LOG(1, "%zu folder(s) of the previous store and %d of [%s] that no walk of this scan read hold what it recorded: "
               "they are kept until nothing below them is recorded",
            m_carriedFolders.size(), nHeld, m_strCurrent.c_str());
    return CZuError::Success();
}

CZuError CCompareContentContainers::CImpl::ReportNew()
{
    SSide side;
    // Files both stores hold are new where the previous store's writer did not see them; looked
    // for only when it holds a folder with such files.
    CZuError error = HasUnseenFiles(side.bUnseen);
    if (error.IsError())
        return error.Push(FXLOC);
    side.folders = kNewFolders;
    side.filesOf = kCurrentFilesOf;
    if (side.bUnseen)
        side.files = m_bFilesByIdentity ? kNewOrReplacedOrUnseenFiles : kNewOrUnseenFiles;
    else
        side.files = m_bFilesByIdentity ? kNewOrReplacedFiles : kNewFiles;
    side.bAlwaysDescend = false;
    side.bReplaced = true;
    side.bSkipUnread = true;
    side.bBelowUnseenGone = true;
    side.onFolder = [this](const std::string& strPath, const std::string& strMetadata, bool& bDescend) {
        return m_ptrCallback->OnFolderInIndex2(strPath, strMetadata, bDescend);
    };
    side.onFile = [this](const std::string& strPath, const std::string& strMetadata) {
        return m_ptrCallback->OnFileInIndex2(strPath, "", "", strMetadata);
    };
    return ReportOnlyIn(side);
}

CCompareContentContainers::CCompareContentContainers(const std::string& strCurrent, const std::string& strPrevious,
                                                     const CCompareContentContainersCallbackPtr& ptrCallback)
    : m_pImpl(new CImpl(strCurrent, strPrevious, ptrCallback))
{
}

CCompareContentContainers::~CCompareContentContainers() {}

const std::string& CCompareContentContainers::GetCurrentName() const { return m_pImpl->m_strCurrent; }

const std::string& CCompareContentContainers::GetPreviousName() const { return m_pImpl->m_strPrevious; }

const CCompareContentContainersCallbackPtr& CCompareContentContainers::GetCallback() const
{
    return m_pImpl->m_ptrCallback;
}

CZuError CCompareContentContainers::SetConfigurationBag(const CBagPtr& ptrBag)
{
    m_pImpl->m_bRecurseDeleted = false;
    if (ptrBag)
        FXErrorUtil::Ignore(ptrBag->Read("RecurseDeletedFolders::CCC", m_pImpl->m_bRecurseDeleted), FXLOC,
                            "a missing key means the default, false");
    return CZuError::Success();
}

void CCompareContentContainers::SetPreviousCheckedWhole() { m_pImpl->m_bCheckedWhole = true; }

void CCompareContentContainers::SetFilesByIdentity(bool bByIdentity) { m_pImpl->m_bFilesByIdentity = bByIdentity; }

void CCompareContentContainers::SetPreviousOwner(const CContentContainerOwner& owner)
{
    m_pImpl->m_owner = owner;
    m_pImpl->m_bOwnerSet = true;
}

void CCompareContentContainers::SetUnreadPaths(const std::vector<std::string>& paths)
{
    m_pImpl->m_unread = paths;
    m_pImpl->m_unreadSet.clear();
    for (std::string strPath : paths)
    {
        while (strPath.size() > 1 && strPath.back() == '/')
            strPath.pop_back();
        m_pImpl->m_unreadSet.insert(strPath);
    }
}

void CCompareContentContainers::SetKeepOutside(const std::vector<std::string>& roots,
                                               const std::vector<std::string>& contentRoots)
{
    m_pImpl->m_bKeepOutside = true;
    auto insert = [](std::set<std::string>& into, std::string strRoot) {
        while (strRoot.size() > 1 && strRoot.back() == '/')
            strRoot.pop_back();
        into.insert(strRoot);
    };
    for (const std::string& strRoot : roots)
        insert(m_pImpl->m_walkedRoots, strRoot);
    for (const std::string& strRoot : contentRoots)
        insert(m_pImpl->m_contentRoots, strRoot);
}

CZuError CCompareContentContainers::CompareDatabases()
{
    if (!m_pImpl->m_ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No comparison callback");
    if (m_pImpl->m_strCurrent.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No current store named");
    CZuError error = m_pImpl->m_db.Open(m_pImpl->m_strCurrent, CSQLiteDatabase::eReadWrite, 60000);
    if (!error.IsError())
        error = CContentDocumentFunctions::Add(m_pImpl->m_db);
    if (!error.IsError())
        error = m_pImpl->Attach();
    if (!error.IsError())
        error = m_pImpl->AddUnreached();
    if (!error.IsError())
        error = m_pImpl->KeepUnread();
    if (!error.IsError())
        error = m_pImpl->ReportDeleted();
    if (!error.IsError())
        error = m_pImpl->HoldBackedUpFolders();
    if (!error.IsError())
        error = m_pImpl->ReportNew();
    CZuError closed = m_pImpl->m_db.Close();
    if (error.IsError())
        return error.Push(FXLOC);
    if (closed.IsError())
        return closed.Push(FXLOC);
    return CZuError::Success();
}
} // namespace KJ
