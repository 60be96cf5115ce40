/*
 * Answers whether a whole content list can be handled through SnapDiff, taking a fixture that
 * cannot be loaded as a plain no, not as an error.
 */
#include "Platform/SnapDiff/IdentifyScanJobTypeSnapDiff.h"

#include "Base/CLogWriter.h"
#include "Platform/Filer/CFilerFixture.h"

int IdentifyScanJobTypeSnapDiff(const std::list<std::string>& scanContent)
{
    LOG(2, "SnapDiff asked about %zu content path(s)", scanContent.size());
    if (scanContent.empty())
        return 0;
    CFilerFixture filer;
    CZuError error = CFilerFixture::Load(filer);
    if (error.IsError())
    {
        LOG(2, "No SnapDiff for the content: %s", error.AsString().c_str());
        return 0;
    }
    if (!filer.bSnapDiffSupported)
        return 0;
    // One unsuitable path decides for the complete list, since the answer covers all paths at
    // once.
    for (const std::string& path : scanContent)
    {
        const CFilerFixture::SFileSystem* pFileSystem = filer.FileSystemOf(path);
        if (!pFileSystem || !pFileSystem->bSnapDiff)
            return 0;
    }
    return 1;
}
