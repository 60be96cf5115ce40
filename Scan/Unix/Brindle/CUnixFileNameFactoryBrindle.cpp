/*
 * Builds the paths of the archiving work files in the job-results folder and removes those of an
 * earlier job. The naming methods only compose paths; DeleteSubclientFiles is the one that touches
 * the disk, first for the archiving patterns and then through the Unix factory.
 */
#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"

CUnixFileNameFactoryBrindle::CUnixFileNameFactoryBrindle(uint32_t uBackupType, const std::string& strResultsFolder)
    : CUnixFileNameFactory(uBackupType, strResultsFolder)
{
}

CUnixFileNameFactoryBrindle::~CUnixFileNameFactoryBrindle() {}

CZuError CUnixFileNameFactoryBrindle::DeleteSubclientFiles()
{
    // "StubCollect*" takes the per-volume lists and the merged "StubCollect.qdf" of the earlier
    // job. The index-lookup results are named "IndxingResults.qdf" here, as the system has always
    // named them in this list.
    static const char* const kArchivingPatterns[] = {"StubCollect*", "dbStubList*", "IndexLookupStubCollect*",
                                                     "IndxingResults.qdf*", "earlyStubHookFile_duringStubbing*"};
    // A failed removal does not stop the loop, so the remaining patterns and the base removal
    // still run.
    for (const char* pattern : kArchivingPatterns)
        FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(m_strResultsFolder, pattern, 0), FXLOC,
                            "an earlier job's archiving file; this job writes its own anew");
    return CUnixFileNameFactory::DeleteSubclientFiles();
}

std::string CUnixFileNameFactoryBrindle::WorkUnitStubCollect(int32_t n) const
{
    // Volume 7 gives "StubCollect_0007.qdf" and 12345 gives "StubCollect_12345.qdf"; the prefix
    // must keep matching the "StubCollect*" removal pattern.
    return InFolder(FXErrorUtil::Format("%s_%04d.qdf", "StubCollect", n));
}

std::string CUnixFileNameFactoryBrindle::WorkUnitStubPruningCollect(int64_t llJobId) const
{
    return InFolder(FXErrorUtil::Format("%s_%lld.qdf", "PrunedStubList", (long long)llJobId));
}

// None of the archiving patterns above matches this name.
std::string CUnixFileNameFactoryBrindle::StubPruningInfo() { return InFolder("StubPruningInfo.qdf"); }
// The class qualification is needed: without it this method would call itself.
std::string CUnixFileNameFactoryBrindle::NativeSnapInfo() { return CUnixFileNameFactory::NativeSnapInfo(); }
std::string CUnixFileNameFactoryBrindle::NativeSnapMapInfo() { return CUnixFileNameFactory::NativeSnapMapInfo(); }
std::string CUnixFileNameFactoryBrindle::NativeSnapMapMountPath() { return CUnixFileNameFactory::NativeSnapMapMountPath(); }
