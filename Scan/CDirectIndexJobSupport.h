#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "Base/BagKey.h"
#include "Base/CBag.h"
#include "Base/CZuError.h"

// What the catalogs that index straight into the search index (the direct-copy snapshot catalog,
// the offline block-level catalog) share: the client, subclient and backup set of the job, the
// source job's data archive file, and job ids that the bag holds as text.
class CDirectIndexJobSupport
{
public:
    struct SIdentity
    {
        uint64_t ullClientId = 0;
        uint64_t ullBackupSetId = 0;
        std::string strSubclientGuid;
        std::string strBackupSetGuid;
    };

    // The job's client, subclient and backup set: 774 "Error getting client id", 1627
    // "getSubclient failed", 1627 "getBackupSet failed".
    static CZuError ResolveIdentity(const std::string& strApplicationId, SIdentity& identity);
    // "HYVCatalogBackupSetGUID", "SC:AppIdGUID", "RootIsMountPoint" true, "WorkUnit:EnableExamine" false.
    static void PublishIdentity(CBag& bag, const SIdentity& identity);

    // The first data archive file (type 1) of the job: 774 "Unable to get the list of data
    // archive files for job %lld" (naming llOwnJobId) when the query fails or finds none.
    static CZuError GetDataArchFileId(uint32_t uRealmsetId, uint64_t ullJobId, int64_t llOwnJobId,
                                      uint64_t& ullArchiveFileId);
    // The same for the source job that the options bag names ("BackupJobID", ReadJobId): 995
    // "Bag is not initialized by ScannerOptions" without a bag.
    static CZuError GetSourceDataArchFileId(const CBag* pBag, uint32_t uRealmsetId, int64_t llOwnJobId,
                                            uint64_t& ullArchiveFileId);

    // A job id as the command line or the bag gives it in text: decimal, "0x" hexadecimal or
    // leading "0" octal, the whole text, not 0, within 64 bits; Win32 87 naming the text otherwise.
    static CZuError ParseJobIdText(const std::string& strText, uint64_t& ullJobId);
    // A job id the bag holds as such a text: 1168 naming the key when absent, 87 as above.
    static CZuError ReadJobId(const CBag& bag, const BagKey<std::string>& key, uint64_t& ullJobId);

    // Browse requests: the low 32 bits of a value as a signed number, widened again; and whether
    // every message setter of a list succeeded.
    static int64_t Low32(uint64_t ullValue) { return int64_t(int32_t(uint32_t(ullValue))); }
    static bool AllSet(std::initializer_list<int> results);
};
