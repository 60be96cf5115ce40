#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "Platform/Config/CServerFixtures.h"
#include "Platform/Index/GetArchFileInfoForSnapJob_ArgsCC_t.h"
#include "Platform/Index/GetArchFileInfoForSnapJob_Ret_t.h"
#include "Platform/Index/GetArchFileListForJobArgsCC_t.h"
#include "Platform/Index/GetArchFileListForJobListArgsCC_t.h"
#include "Platform/Index/GetArchFileListForJobRetWithFlagsCC_t.h"
#include "Platform/Index/GetJobListByAppIdArgsCC_t.h"
#include "Platform/Index/GetJobListByAppIdRetCC_t.h"
#include "Platform/Index/GetLastAfileOfCycleArgs_t.h"
#include "Platform/Index/GetLastAfileOfCycleRet_t.h"
#include "Platform/Index/GetUnMaterializedSnapsArgs_t.h"
#include "Platform/Index/GetUnMaterializedSnapsRet_t.h"
#include "Platform/Index/QDA_GetCopyIdByAfileCopyPrec50Req_t.h"
#include "Platform/Index/QDA_GetCopyIdByAfileCopyPrec50Resp_t.h"

// The archive manager's client. Stand-in: the archive manager's catalog is one fixture in the
// agent home, "<server folder>/archivemanager.json", with the archive files of each job:
//
//   { "jobs": [ { "jobId": "7001", "dataMover": "dm1", "appNumber": "17",
//                 "archiveFiles": [ { "id": "5001", "type": "6", "creationTime": "900",
//                                     "lastOfCycleTime": "1000", "backupType": "1",
//                                     "isSnap": "true" } ] } ] }
//
// Every value is text, numbers decimal; "lastOfCycleTime" defaults to "creationTime",
// "backupType" (1 full) to 0 and "isSnap" ("true" or "false") to false. "appNumber" names the
// subclient whose job it is; a job without it belongs to no subclient's job list. Every query
// is journaled for the process's job ("ArMgr::<query> <fields>"); a query the job's script makes
// fail answers EIO. Status 0 is success; a catalog that is missing answers ENOENT, one that
// cannot be read or is malformed EINVAL (logged with the cause). Every query reads the catalog
// through LoadCatalog, the one reader of the file.
//
// Optional fields of a job (a snapshot job): "unmaterializedSnaps", the earlier snapshot jobs of
// its subclient that were never copied ([ { "jobId": "6901", "realmsetId": "2", "backupLevel":
// "2" } ], "realmsetId" defaulting to 2 and "backupLevel" to 2), and "agedInCycle" ("true" when
// jobs of its cycle have been aged or deleted).
//
// Archive-file copies and realmsets (stub pruning), two optional tables of the same catalog:
//
//   "realmsets":   [ { "number": "2", "id": "2" } ]
//   "afileCopies": [ { "realmsetId": "2", "ref2": "1700000000", "ref3": "1234", "copyId": "9",
//                      "pruned": "0" } ]
//
// getAfileCopy answers a copy row by (realmset id, ref2, ref3): field 1 = its "copyId", field 8 =
// its "pruned" (0 or 1), fields 2 and 3 the row's ref2 and realmset id; no row: an empty answer
// (all fields 0), which says nothing about the copy. A realmset id that "realmsets" does not
// list answers ENOENT, so that an unknown realmset never reads as "gone".
class ArMgrClientAPI
{
public:
    ArMgrClientAPI();
    virtual ~ArMgrClientAPI();

    static std::string CatalogFile();

    // The snapshot job's archive files and the host name of their data mover. A job the catalog
    // does not list has none (status 0, empty list).
    int getArchFileListForSnapshotJob(const GetArchFileInfoForSnapJob_ArgsCC_t& args, GetArchFileInfoForSnapJob_Ret_t& ret);
    // The last archive file of the cycle of args.archFileId; ENOENT when the catalog has no such
    // archive file.
    int getLastAfileOfCycle(const GetLastAfileOfCycleArgs_t& args, GetLastAfileOfCycleRet_t& ret);

    // The job's archive files of the asked types, in catalog order (ArMgrClientAPIJobFiles.cpp).
    // A job the catalog does not list has none (status 0, empty list).
    int getArchFileListForJob2(const GetArchFileListForJobArgsCC_t& args,
                               std::vector<GetArchFileListForJobRetWithFlagsCC_t>& ret);
    // The jobs of the subclient (its application number), in catalog order
    // (ArMgrClientAPIJobList.cpp). The answer is left untouched unless the status is 0.
    int getJobListByAppId(const GetJobListByAppIdArgsCC_t& args, GetJobListByAppIdRetCC_t& ret);
    // The archive files of the listed jobs, in catalog order; a job the catalog does not list has
    // none. The realmset id and the selectors are journaled only. The answer is left untouched
    // unless the status is 0.
    int getArchFileListForJobList(const GetArchFileListForJobListArgsCC_t& args,
                                  std::list<GetArchFileListForJobRetCC_t>& ret);
    // Block-level copies: the snapshot jobs before args.snapJobId that were never copied, and
    // whether jobs of its cycle were aged (flag bit 0). A snapshot job the catalog does not list
    // has none (status 0). The answer is left untouched unless the status is 0.
    int getUnMaterializedSnaps(const GetUnMaterializedSnapsArgs_t& args, GetUnMaterializedSnapsRet_t& ret);
    // Archive-file copies (stub pruning; ArMgrClientAPIAfileCopy.cpp). The copy of the archive file
    // (field 1 ref3, field 2 ref2, field 3 realmset id): 0 with the answer filled, or the failure
    // status with the answer untouched.
    int getAfileCopy(const QDA_GetCopyIdByAfileCopyPrec50Req_t& req, QDA_GetCopyIdByAfileCopyPrec50Resp_t& resp);
    // The realmset id of a realmset number ("realmsets"): 0 with the id, 0 in id when the catalog
    // does not list the number; else the failure status.
    int getRealmsetId(uint64_t realmsetNumber, uint64_t& realmsetId);

protected:
    // Called for each job of the catalog (file null) and, when that call answers true, for each
    // of its archive files with the last-of-cycle time; an archive-file call answering false ends
    // the walk. 0, or EINVAL for a malformed catalog.
    typedef std::function<bool(uint64_t jobId, const std::string& dataMover, const GetArchFileListForJobRetCC_t* pFile,
                               uint64_t lastOfCycleTime)>
        ArchiveFileVisitor;
    int ForEachArchiveFile(const CServerFixtures::Record& catalog, const ArchiveFileVisitor& visit) const;

    // Journals the query and loads the catalog: 0, or the query's failure status.
    int LoadCatalog(const std::string& strQuery, const std::string& strFields, CServerFixtures::Record& catalog) const;
};
