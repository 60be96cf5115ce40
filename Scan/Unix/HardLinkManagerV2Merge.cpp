/*
 * Turns the hard-link parts of a split into further collect files and writes the configuration
 * that joins them with the ordinary ones. MergeSplitFiles gathers both split configurations into
 * groups keyed by collect number, where an "H" marks a hard-link part. It then moves each marked
 * part to the next free collect number, adds an output resource for it, and finally writes the
 * groups as comma-separated lines. The split must have run before, since its configuration names
 * the parts and m_mapTempItemCount holds their record counts. A failure ends in FailCritically,
 * which raises the critical exception.
 */
#include <algorithm>
#include <cerrno>
#include <climits>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"
#include "Scan/Unix/HardLinkManagerV2.h"

namespace
{
// A collect or part number of a configuration line: decimal digits only, 1 to INT_MAX.
unsigned int CheckedNumber(const std::string& strText, const std::string& strLine, const std::string& strFile)
{
    // Results are later cast to int and int32_t, so the bound of INT_MAX keeps those casts exact.
    // Zero parses as digits and is therefore refused separately.
    uint64_t value = 0;
    if (!FXString::ParseDigits(strText, 0, strText.size(), 10, uint64_t(INT_MAX), value) || value == 0)
    {
        LOG(-1, "Malformed line [%s] in [%s]", strLine.c_str(), strFile.c_str());
        throw HardLinkManagerBaseException("Malformed split configuration line");
    }
    return unsigned(value);
}

// The fields of a configuration line, empty fields left out.
std::vector<std::string> FieldsOf(const std::string& strLine)
{
    // The split ends its lines with a space ("1 1 2 "), which would otherwise give an empty last
    // field and fail the number check.
    return FXString::Split(strLine, " ", FXString::kSplitSkipEmpty);
}

void LogGroups(const std::map<std::string, std::vector<std::string>>& groups)
{
    for (const auto& group : groups)
    {
        LOG(3, "[%s]:", group.first.c_str());
        for (const std::string& member : group.second)
            LOG(3, "   : %s", member.c_str());
    }
}
}  // namespace

// Both configurations are read and checked before the first part is moved, so a malformed line
// stops the merge while the files still have their old names. Example: hard-link line "1 1 2",
// collect line "1 4 5" and highest number 5 give the group H1, H2, 1, 4, 5; the parts become
// collect files 6 and 7, and the line written is "6,7,1,4,5".
bool HardLinkManagerV2::MergeSplitFiles(unsigned int& a_uiLastCollectFileNumber, int& iSkipCollectCount,
                                        std::list<COutputResources>& listOutputResources)
{
    if (!HardLinkFeatureSupported())
        return false;
    iSkipCollectCount = 0;
    const std::string& dir = m_sJobResultsDir;
    const std::string& base = m_sCollectBaseName;
    try
    {
        // New numbers follow the highest number in use, whatever the caller counted.
        uint64_t ullLast = a_uiLastCollectFileNumber;
        // If the caller passes 3 and the list holds a resource numbered 5, the first part gets 6.
        // Indexes of 0 or less are passed over; a negative one would turn into a huge number in
        // the cast.
        for (const COutputResources& resource : listOutputResources)
            if (resource.m_nIndex > 0 && uint64_t(resource.m_nIndex) > ullLast)
                ullLast = uint64_t(resource.m_nIndex);
        if (ullLast != a_uiLastCollectFileNumber)
            LOG(0, "Collect numbers up to %llu are in use; hard-link parts follow them (given %u)",
                (unsigned long long)ullLast, a_uiLastCollectFileNumber);

        // The keys are text, so the groups are ordered as text: "10" comes before "2", and its
        // parts receive their new numbers first.
        MergeGroups groups;
        const std::string strHSplit = GenerateHCollectSplitConfigFileName(dir);
        std::vector<std::string> lines;
        CZuError readError = ReadConfigText(strHSplit, lines);
        if (readError.IsError())
        {
            LOG(2, "Failed to open  input stream for hCollectSplitFileName %s.", strHSplit.c_str());
            LOG(-1, "%s", readError.AsString().c_str());
            readError = CWorkFileDamage::WithPendingCause(readError, strHSplit);
            throw HardLinkManagerBaseException("Error while creating HCollect_split_config: " +
                                               readError.AsString(eErrorOutputText));
        }
        for (const std::string& line : lines)
        {
            const std::vector<std::string> fields = FieldsOf(line);
            if (fields.empty())
                continue;
            // Called for the check alone; the text itself stays the key.
            CheckedNumber(fields[0], line, strHSplit);
            // The group comes into being even if the line names no part. It may still gain members
            // from the collect split, and if it stays empty it is left out of the final text.
            std::vector<std::string>& members = groups[fields[0]];
            for (size_t i = 1; i < fields.size(); ++i)
            {
                CheckedNumber(fields[i], line, strHSplit);
                // The prefix keeps hard-link part 2 apart from ordinary collect file 2, as both
                // numberings start at 1.
                members.push_back("H" + fields[i]);
                LOG(3, "added hard-link collect %s to group %s", members.back().c_str(), fields[0].c_str());
            }
        }
        LogGroups(groups);

        const std::string strSplit = GenerateCollectSplitConfigFileName(dir);
        // The vector still holds the hard-link lines, which must not be read a second time as
        // lines of the collect split.
        lines.clear();
        // No configuration: the collect split did not cut (its count is 0). One that cannot be read
        // whole would leave the ordinary collect files out of the merged configuration.
        readError = ReadConfigText(strSplit, lines);
        if (FXErrorUtil::IsWin32(readError, FXWin32::kFileNotFound))
            LOG(2, "Failed to open input stream for CollectSplitFileName %s.", strSplit.c_str());
        else if (readError.IsError())
        {
            LOG(-1, "%s", readError.AsString().c_str());
            readError = CWorkFileDamage::WithPendingCause(readError, strSplit);
            throw HardLinkManagerBaseException("Error analyzing regular collect file splitting: " +
                                               readError.AsString(eErrorOutputText));
        }
        // The merge rewrites the split configuration: without its copy nothing would be left of it.
        CZuError error = KeepOriginalSplitConfig(strSplit);
        if (error.IsError())
            throw HardLinkManagerBaseException(error.AsString(eErrorOutputText));
        for (const std::string& line : lines)
        {
            const std::vector<std::string> fields = FieldsOf(line);
            if (fields.empty())
                continue;
            // "n" or "n first last" ("n part" reads as "n part part"); anything else (the comma form
            // of a finished merge included) is no line of the collect split.
            if (fields.size() > 3)
            {
                LOG(-1, "Malformed line [%s] in [%s]", line.c_str(), strSplit.c_str());
                throw HardLinkManagerBaseException("Error analyzing regular collect file splitting");
            }
            CheckedNumber(fields[0], line, strSplit);
            std::vector<std::string>& members = groups[fields[0]];
            // The collect file itself belongs to its group, ahead of the further files its range
            // names.
            members.push_back(fields[0]);
            LOG(3, "added non-hard-link collect %s to group %s", fields[0].c_str(), fields[0].c_str());
            if (fields.size() >= 2)
            {
                const unsigned int nFirst = CheckedNumber(fields[1], line, strSplit);
                // With two fields, back() is the same field as fields[1], so the range holds one
                // number.
                const unsigned int nLast = CheckedNumber(fields.back(), line, strSplit);
                // Split parts are collect files in use: a range past the highest number is no split.
                if (nLast > ullLast && nFirst <= nLast)
                {
                    LOG(-1, "Line [%s] of [%s] names collect files past the last one in use (%llu)", line.c_str(),
                        strSplit.c_str(), (unsigned long long)ullLast);
                    throw HardLinkManagerBaseException("Error analyzing regular collect file splitting");
                }
                // A range whose first number is larger than its last adds nothing, which is why
                // the check above lets it pass.
                for (uint64_t i = nFirst; i <= nLast; ++i)
                {
                    members.push_back(std::to_string(i));
                    LOG(3, "added non-hard-link collect %s to group %s", members.back().c_str(), fields[0].c_str());
                }
            }
        }
        LogGroups(groups);

        for (auto& group : groups)
        {
            LOG(3, "[%s]:", group.first.c_str());
            const unsigned int nKey = CheckedNumber(group.first, group.first, strSplit);
            std::string strSourcePath;
            std::string strVolumeId;
            // The new collect files inherit volume and id from the first resource numbered like
            // the group. Without a match both strings stay empty and the merge goes on.
            for (const COutputResources& resource : listOutputResources)
                if (resource.m_nIndex == int32_t(nKey))
                {
                    strSourcePath = resource.m_strSourceVolume;
                    strVolumeId = resource.m_strVolumeId;
                    LOG(3, "For key %d found resource with SourcePath [%s] VolumeID [%s]", int(nKey), strSourcePath.c_str(),
                        strVolumeId.c_str());
                    break;
                }
            // Taken by reference because the member is overwritten with its new number after the
            // move.
            for (std::string& member : group.second)
            {
                if (member.empty() || member[0] != 'H')
                    continue;
                const unsigned int nPart = CheckedNumber(member.substr(1), member, strHSplit);
                // Checked before the increment, so the highest number handed out is INT_MAX and
                // still fits m_nIndex.
                if (ullLast >= uint64_t(INT_MAX))
                    throw HardLinkManagerBaseException("Too many collect files");
                const unsigned int nNumber = unsigned(++ullLast);
                const std::string strPart = HCollectFile::GetHCollectFilePath(int(nPart), dir, base, ".qdf");
                const std::string strCollect = HCollectFile::GetCollectFilePath(int(nNumber), dir, base, ".qdf");
                // A collect file of this number is someone's data: never truncated or replaced.
                if (FXFile::DoesFileExist(strCollect))
                {
                    LOG(-1, "Collect file %s exists; hard-link part %s is not moved over it", strCollect.c_str(),
                        strPart.c_str());
                    throw HardLinkManagerBaseException("Could not rename the file.");
                }
                // The writer only carries the part's count for the collect set: its empty file is
                // removed at once, and the part is moved into its place below.
                std::shared_ptr<CFlatCollectFile> ptrCollect = std::make_shared<CFlatCollectFile>(0, strCollect, "w");
                if (ptrCollect->IsOpen())
                    FXErrorUtil::Ignore(ptrCollect->Close(), FXLOC, "the empty file stands in for the part only");
                // The move below is called without the replace flag, so the name must be free by
                // then. A file that is not found is fine, since the writer may not have opened
                // one.
                error = FXFile::RemoveFile(strCollect);
                if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
                {
                    LOG(-1, "Cannot remove [%s] to move hard-link part %s there: %s", strCollect.c_str(),
                        strPart.c_str(), error.AsString().c_str());
                    throw HardLinkManagerBaseException("Could not rename the file.");
                }
                // Looked up by the part's old number, under which the split stored it, not by the
                // new collect number. A part without an entry is given the count 0.
                const auto count = m_mapTempItemCount.find(int32_t(nPart));
                ptrCollect->setProcessedItemsCount(count == m_mapTempItemCount.end() ? 0 : count->second);
                COutputResources resource;
                resource.m_nIndex = int32_t(nNumber);
                resource.m_strSourceVolume = strSourcePath;
                resource.m_strVolumeId = strVolumeId;
                resource.m_ptrCollectConsumer = ptrCollect;
                LOG(2, "  moving [%s] to [%s]", strPart.c_str(), strCollect.c_str());
                error = FXFile::QDMoveFileEx(strPart, strCollect, 0);
                if (error.IsError())
                {
                    LOG(-1, "HCollectFile DEBUG:Could not rename the file %s to %s. Error: %s", strPart.c_str(),
                        strCollect.c_str(), error.AsString().c_str());
                    throw HardLinkManagerBaseException("Could not rename the file.");
                }
                LOG(3, "Added resource %d with SourcePath [%s] VolumeID [%s]", int(nNumber), strSourcePath.c_str(),
                    strVolumeId.c_str());
                // Added after the move has succeeded, so the list gains no resource whose part is
                // still under its old name.
                listOutputResources.push_back(resource);
                // The "H" stays on the new number, so WriteMergeResults can still tell hard-link
                // members from ordinary ones.
                member = FXString::Format("H%u", nNumber);
            }
        }
        // The caller's counter moves forward once, after the last part has its place, and the next
        // free number is one above it.
        a_uiLastCollectFileNumber = unsigned(ullLast);
        LogGroups(groups);

        std::string strFinalSplit;
        for (const auto& group : groups)
        {
            if (group.second.empty())
                continue;
            bool bFirst = true;
            for (const std::string& member : group.second)
            {
                // Works on a copy, as the groups themselves go to WriteMergeResults with their
                // prefixes in place.
                std::string strBare = member;
                FXString::TrimLeft(strBare, "H");
                strFinalSplit += (bFirst ? "" : ",") + strBare;
                bFirst = false;
            }
            strFinalSplit += "\n";
        }
        CZuError written = WriteMergeResults(groups, strFinalSplit, "Failed to open  output stream for hCollectSplitFileName %s.");
        if (written.IsError())
            throw HardLinkManagerBaseException(written.AsString(eErrorOutputText));
        // Closes the hard-link files and the table once the results are written.
        Cleanup();
        LOG(3, "a_uiLastCollectFileNumber = %u iSkipCollectCount = %d", a_uiLastCollectFileNumber, iSkipCollectCount);
        return true;
    }
    catch (...)
    {
        // After a failure the counter is set to 1, whatever numbers were handed out before.
        // FailCritically must be called inside this handler, as it rethrows the current exception
        // to read its text.
        a_uiLastCollectFileNumber = 1;
        FailCritically(
            "HardLinkManager CRITICAL EXCEPTION. Hard Link Feature would be disabled and would fail the phase or job",
            "HardLinkManager CRITICAL EXCEPTION. Hard Link Feature should be disabled and should fail the phase or job");
    }
}
