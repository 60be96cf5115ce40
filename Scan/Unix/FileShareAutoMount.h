#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "Base/CZuError.h"

// The file-share auto-mount component: mounts the file shares named in the subclient content in
// private folders of the agent home. File servers and their exports are those of the volume
// emulation (CVolumeEmulation); a share has two forms:
//   mount form "<server>:<export path>[/<below>]"  e.g. "srv1:/export1"
//   scan form  "/<server><export path>[/<below>]"  e.g. "/srv1/export1"
// (a path below an export, such as ".snapshot/<name>", names a snapshot of the share).
//
// Names (mount kind 2): prefix "am<kind>_<realmset id>_<application id>_", mount folder name
// prefix + "<job id>_<guid>"; both below getMountFolder().
//
// Mounts are recorded in the auto-mount table (CAutoMountTable). The emulation's backend decides
// what a mount does: "recording" (default) only records it; "bind" bind-mounts the export's local
// folder (read-only) on the mount folder with mount(2) and unmounts with umount2, which needs the
// right to mount (root, or a user and mount namespace of one's own). Failures can be scripted per
// share in the emulation ("failMount", "failSnapshotMount", "failUnmount").
class FileShareAutoMount
{
public:
    // Folder under which the shares of file-share auto-mount are mounted.
    static std::string getMountFolder();
    // Folder of the given kind of mount; kind 2 is the native-snapshot mount folder. Other kinds
    // answer the share folder.
    static std::string getMountFolder(int nKind);

    // The name prefix common to every mount folder of one subclient, and the folder name of one
    // share mounted by one job.
    static std::string getMountFilenamePrefix(int nKind, uint64_t ullRealmsetId, uint64_t ullAppId);
    static std::string getMountFilename(int nKind, uint64_t ullRealmsetId, uint64_t ullAppId, int64_t llJobId,
                                        const std::string& strGuid);

    // The shares (mount form, export order) that a content path in scan form covers: the exports
    // at or below it, or the export that holds it; the list is replaced. The server is the first
    // component of the path (left as it was for "/" and a path that is not absolute). Errors: a
    // path that is not absolute or names no server Win32 87, an unknown server Win32 53, a server
    // without a share there Win32 67.
    static CZuError getVolumesForSubclientContent(int nVolumeType, const std::string& strContent,
                                                  std::list<std::string>& listShares, std::string& strServer, bool bFlag);
    // Form conversion; a text that is not of the form gives empty outputs and Win32 87. The flag
    // is set false.
    static CZuError convertMountToScanFormat(const std::string& strMount, std::string& strScan, std::string& strServer,
                                             bool& bFlag);
    static CZuError convertScanToMountFormat(const std::string& strScan, std::string& strMount, std::string& strServer,
                                             bool& bFlag);

    // Mounts a share (mount form) on an existing folder. Errors: no such share (Win32 67), its
    // local folder missing (ENOENT), the folder missing or not a folder (ENOENT / ENOTDIR),
    // something already mounted there (EBUSY), a scripted failure (EACCES), mount(2)'s errno.
    static CZuError mount(const std::string& strMount, const std::string& strFolder, const std::string& strFsType,
                          const std::string& strOptions, bool bFlag, int nFixMountOption);
    // Success when the share is mounted (the first mount of it in the table), with its mount
    // point, file-system type and options; Win32 1168 when it is not.
    static CZuError getMountDetail(const std::string& strMount, const std::string& strHint, std::string& strMountPoint,
                                   std::string& strFsType, std::string& strOptions);
    // Unmounts every mount whose folder begins with the prefix path and removes its (empty)
    // folder. A mount that cannot be unmounted stays recorded; the first such error is returned
    // after all were tried.
    static CZuError unmountAllWithPrefix(const std::string& strPrefixPath);

    // Records a mounted share in the share-map file: one line "<scan form>\t<options>\t<local
    // path>" per share (fields in the work-file name encoding), a share's earlier line replaced;
    // written atomically, 0600.
    static CZuError updateFileShareConfigInfo(const std::string& strMapFile, const std::string& strScan,
                                              const std::string& strOptions, const std::string& strLocalPath);
};
