#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CUserReadCheck.h"

class CFilterSet;
class CItemConsumer;
class COutputHandler;
class CScanJobCallback;

// Collects the files of a criteria-based ad-hoc job's list without a walk: each path's item is
// built, tested against the exclude set and handed to the output handler of its source volume,
// so it reaches that volume's consumer chain and collect file like a scanned item.
//
// Source volume: the longest source root of the content mapper that holds the path on a
// component boundary ("/mnt" holds "/mnt/a" but not "/mntx/a"; with roots "/mnt" and
// "/mnt/share1", "/mnt/share1/f" belongs to "/mnt/share1"); without roots, the mount point
// from the mount table. The root that matched last is tried first, as a cache: it is taken
// only when no other root lies inside it. One handler per volume is asked of the callback per
// load.
//
// A path whose item cannot be built is reported to the scan-failure consumer (through a
// placeholder item carrying the error's code when the lookup gave no item) and its lookup error
// is returned unchanged. In an impersonated scan a file the user may not read is reported the
// same way (its errno, and the user's name), and that errno is returned.
//
// Runs on the job's thread during the Run step, before the scan threads start; takes no lock.
class CProcessCriteriaBasedCollect
{
public:
    CProcessCriteriaBasedCollect(const std::shared_ptr<CFilterSet>& ptrIncludeSet,
                                 const std::shared_ptr<CFilterSet>& ptrExcludeSet,
                                 std::shared_ptr<CScanJobCallback>& ptrCallback);
    virtual ~CProcessCriteriaBasedCollect();

    // Takes the content mapper's source roots and the scan-failure consumer.
    CZuError Configure();
    CZuError GetSourceVolumeName(const std::string& strPath, std::string& strVolume);
    // Makes the current handler that of the path's source volume.
    CZuError ConfigureOutputHandler(const std::string& strPath);
    // True when the exclude set takes the path in.
    bool IsFiltered(const std::string& strPath);
    // Collects one file of the list (its source path).
    CZuError Process(const std::string& strPath);

private:
    // The longest root that holds the path; empty when none.
    std::string LongestRootOf(const std::string& strPath) const;

    std::shared_ptr<CFilterSet> m_ptrIncludeSet;
    std::shared_ptr<CFilterSet> m_ptrExcludeSet;
    std::map<std::string, std::shared_ptr<COutputHandler>> m_outputHandlers;
    // The source roots in ascending order, each with whether another root lies inside it.
    std::vector<std::pair<std::string, bool>> m_sourceRoots;
    size_t m_nLastRoot;
    std::shared_ptr<COutputHandler> m_ptrCurrentHandler;
    std::string m_strCurrentVolume;
    std::shared_ptr<CScanJobCallback> m_ptrCallback;
    std::shared_ptr<CItemConsumer> m_ptrFailureConsumer;
    // An impersonated scan collects only files its user may read (taken by Configure).
    CUserReadCheck m_userRead;
};

typedef std::shared_ptr<CProcessCriteriaBasedCollect> CProcessCriteriaBasedCollectPtr;
