#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// "MountConfig.xml": which collect files (and, for an archiving job, stub lists) of a job belong
// to which scanned volume. The scan writes it at its end (CUnixScanJobCallback::WriteMountConfigFile,
// layout in docs/platform/09-unix-callback.md) and the backup phase of the same job reads it with
// the files it names and the job's failure list.
//
// A later job's start removes the earlier job's collect files; the mount file that names them is
// then no work file of any job: RemoveIfStale takes it away, with the failure list that goes
// with it, so that a run that stops before it writes its own leaves neither behind.
class CMountConfigFile
{
public:
    // The message and its members, as the backup phase reads them.
    static constexpr int kFamily = 22;
    static constexpr int kTypeList = 264;
    static constexpr int kTypeEntry = 263;
    static constexpr const char* kListElement = "Wex_MountConfigList";
    static constexpr const char* kEntryElement = "Wex_MountConfig";
    static constexpr const char* kMemberEntry = "mountConfig";
    static constexpr const char* kMemberMountPath = "mountPath";
    static constexpr const char* kMemberCollectFile = "collectFile";
    static constexpr const char* kMemberStubCollectFile = "stubCollectFile";

    // The files the mount file names, in document order (read through the safe open path; Win32
    // 13 for a file that is not such a document).
    static CZuError NamedFiles(const std::string& strMountFile, std::vector<std::string>& files);

    // When the mount file names a file that is not there, removes it and the failure list beside
    // it; a mount file whose files are all there stays, and so does one that cannot be read (it
    // is logged: nothing decides that it is stale). The first removal that fails is returned.
    static CZuError RemoveIfStale(const std::string& strMountFile, const std::string& strFailureList);
};
