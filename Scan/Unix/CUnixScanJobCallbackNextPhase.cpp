// CUnixScanJobCallback: the arguments of the phases that follow the scan. The switches are the
// contract with the backup phase: their texts (blanks included), order and conditions are fixed.
#include <cctype>
#include <cstdint>
#include <string>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Builds the argument text for the phase after the scan by appending switches to what the base
// class supplies. All options are read first, then the Hadoop values are checked for white space,
// and only then is text added, so a rejected value leaves no partial set of switches. With every
// option at its start value the added text is " -new_scan -hloff ".
bool HoldsWhiteSpace(const std::string& strValue)
{
    for (unsigned char c : strValue)
    {
        // The loop variable is unsigned because isspace is undefined for negative values, which a
        // plain char can hold for bytes above 127. An empty string holds no white space.
        if (std::isspace(c))
            return true;
    }
    return false;
}
}  // namespace

// The base class runs first and its text is kept in front. When the Hadoop check fails, strText
// already holds that text and action is already JMSTRSET, so callers must go by the returned
// error.
CZuError CUnixScanJobCallback::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    CZuError error = CScanJobCallback::GetNextPhaseArguments(strText, action);
    if (error.IsError())
        return error.Push(FXLOC);
    action = JMSTRSET;

    // These start values add no switch of their own, except that bHardLinks at false selects
    // -hloff.
    bool bIndexV2 = false;
    bool bSkipIncompleteLargeFileBrowse = false;
    bool bHadoopScan = false;
    std::string strHadoopHost;
    std::string strHadoopUser;
    uint64_t ullExtentSize = 0;
    bool bGpfsSnap = false;
    uint32_t uImpersonateUid = 0;
    bool bDefaultSCContentRoot = false;
    bool bHardLinks = false;
    bool bMultiStreamExtentBackup = false;
    int32_t nContainerCollectId = 0;
    bool bAutoMountRequired = false;
    bool bDistributedFSMode = false;
    idIndexV2.TryRead(GetOptionsBag(), bIndexV2);
    idSkipIncompleteLargeFileBrowse.TryRead(GetOptionsBag(), bSkipIncompleteLargeFileBrowse);
    idHadoopScan.TryRead(GetOptionsBag(), bHadoopScan);
    idHadoopNameNodeHost.TryRead(GetOptionsBag(), strHadoopHost);
    idHadoopUser.TryRead(GetOptionsBag(), strHadoopUser);
    idExtentSz.TryRead(GetOptionsBag(), ullExtentSize);
    idGpfsSnap.TryRead(GetOptionsBag(), bGpfsSnap);
    idImpersonateUID.TryRead(GetOptionsBag(), uImpersonateUid);
    idIsDefaultSCContentRoot.TryRead(GetOptionsBag(), bDefaultSCContentRoot);
    idHardLinkEnable.TryRead(GetOptionsBag(), bHardLinks);
    idMultiStreamExtentBackup.TryRead(GetOptionsBag(), bMultiStreamExtentBackup);
    idContainerCollectId.TryRead(GetOptionsBag(), nContainerCollectId);
    idAutoMountRequired.TryRead(GetOptionsBag(), bAutoMountRequired);
    idDistributedFSMode.TryRead(GetOptionsBag(), bDistributedFSMode);

    // The Hadoop values are pasted into the argument text as they are: a blank in one would
    // start another switch of the backup phase.
    if (bHadoopScan && (HoldsWhiteSpace(strHadoopHost) || HoldsWhiteSpace(strHadoopUser)))
    {
        // Checked only for Hadoop scans, since the two values are not used otherwise.
        LOG(-1, "Hadoop name-node host [%s] or user [%s] holds white space; they cannot be passed to the next phase",
            strHadoopHost.c_str(), strHadoopUser.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Hadoop name-node host [%s] or user [%s] holds white space",
                                       strHadoopHost.c_str(), strHadoopUser.c_str());
    }

    if (bIndexV2)
        strText += " -idx2";
    strText += " -new_scan";
    if (bSkipIncompleteLargeFileBrowse)
        strText += " -slt";
    if (bHadoopScan)
    {
        // Host nn1 and user hdfs give " -hadoopURI nn1 -hadoopUser hdfs ". Without a user the
        // second switch is left out altogether, since a bare -hadoopUser would take the next word
        // as its value.
        const bool bUser = !strHadoopUser.empty();
        strText += FXErrorUtil::Format(" -hadoopURI %s %s%s ", strHadoopHost.c_str(), bUser ? "-hadoopUser " : "",
                                       bUser ? strHadoopUser.c_str() : "");
    }
    // Zero means no extent size was given, so the switch is dropped; 4194304 gives " -LFEExtsz
    // 4194304 ".
    if (ullExtentSize != 0)
        strText += FXErrorUtil::Format(" -LFEExtsz %llu ", (unsigned long long)ullExtentSize);
    if (bGpfsSnap)
        strText += " -nsnap ";
    if (uImpersonateUid != 0)
        strText += FXErrorUtil::Format(" -impersonateUID %u ", uImpersonateUid);
    if (bDefaultSCContentRoot)
    {
        LOG(0, "This is a default subclient with root content. So Adding phase argument -MntDetails for backup phase to "
               "backup the mount points");
        strText += " -MntDetails ";
    }
    // Unlike the other options this one is stated in both states, so the next phase does not rely
    // on a default.
    strText += bHardLinks ? " -hlon " : " -hloff ";
    if (bMultiStreamExtentBackup)
        strText += " -msExtBkp ";
    if (nContainerCollectId != 0)
        strText += FXErrorUtil::Format(" -CCId %d ", nContainerCollectId);
    // Distributed mode suppresses the switch even when automatic mounting is required.
    if (bAutoMountRequired && !bDistributedFSMode)
        strText += " -amr ";
    return CZuError::Success();
}
