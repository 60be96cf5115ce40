/*
 * Turns table lines into mount records and back, and leaves locking and file access to
 * CLockedTableFile. Update loads through the same Read that callers use, lets the change edit the
 * vector and renders it with Text. ParseLine and Text must agree on the order and number of
 * fields.
 */
#include "Platform/Services/CAutoMountTable.h"

#include "Base/CLockedTableFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Platform/Mount/CVolumeEmulation.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
const char* const kBind = "bind";
const char* const kRecording = "recording";

// Tabs and line feeds separate fields and lines, so the format relies on this encoding to keep
// them out of the values.
std::string Field(const std::string& text)
{
    std::string out;
    CCollectLineCodec::Escape(text, out);
    return out;
}

bool ParseLine(const std::string& line, CAutoMountTable::SMount& mount)
{
    const std::vector<std::string> fields = FXString::Split(line, "\t");
    if (fields.size() != 6 || (fields[5] != kBind && fields[5] != kRecording))
        return false;
    CCollectLineCodec::Decode(fields[0], mount.share);
    CCollectLineCodec::Decode(fields[1], mount.folder);
    CCollectLineCodec::Decode(fields[2], mount.fsType);
    CCollectLineCodec::Decode(fields[3], mount.options);
    mount.nFixMountOption = atoi(fields[4].c_str());
    mount.bBind = fields[5] == kBind;
    // A mount needs its share and folder; the file-system type and the options may be empty.
    return !mount.share.empty() && !mount.folder.empty();
}

std::string Text(const std::vector<CAutoMountTable::SMount>& vecMounts)
{
    std::string text;
    for (const CAutoMountTable::SMount& mount : vecMounts)
        text += Field(mount.share) + "\t" + Field(mount.folder) + "\t" + Field(mount.fsType) + "\t" + Field(mount.options) +
                "\t" + std::to_string(mount.nFixMountOption) + "\t" + (mount.bBind ? kBind : kRecording) + "\n";
    return text;
}
}  // namespace

std::string CAutoMountTable::TableFile()
{
    std::string path = CVolumeEmulation::Folder();
    FXPath::Append(path, "automounts", 0);
    return path;
}

CZuError CAutoMountTable::Read(std::vector<SMount>& vecMounts)
{
    // Emptied first, so that mounts from an earlier call do not mix with the ones read now.
    vecMounts.clear();
    return CLockedTableFile(TableFile(), "auto-mount table").ReadLines([&vecMounts](const std::string& line) {
        SMount mount;
        if (!ParseLine(line, mount))
            return false;
        vecMounts.push_back(mount);
        return true;
    });
}

CZuError CAutoMountTable::Update(const std::function<CZuError(std::vector<SMount>&, bool& bChanged)>& change)
{
    std::vector<SMount> vecMounts;
    // The three callbacks work on the one vector above: the first fills it, the second edits it,
    // the third turns it into text.
    return CLockedTableFile(TableFile(), "auto-mount table")
        .Update([&]() { return Read(vecMounts); }, [&](bool& bChanged) { return change(vecMounts, bChanged); },
                [&]() { return Text(vecMounts); }, "Cannot write the auto-mount table");
}
