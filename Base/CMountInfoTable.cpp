/*
 * Turns the mount table's text into entries and finds the one holding a path. Load passes each
 * line to ParseLine, which splits it at blanks and decodes the escaped fields. FindHolder returns
 * a pointer into the loaded entries, so the next Load invalidates it.
 */
#include "Base/CMountInfoTable.h"

#include <sstream>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"

std::string CMountInfoTable::DecodeOctalEscapes(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A backslash without three octal digits after it is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size())
        {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            // A first digit of at most 3 keeps the value within one byte: \377 is 255.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7')
            {
                // For \040 this is 0 | (4 << 3) | 0 = 32, a space.
                result.push_back(char(((a - '0') << 6) | ((b - '0') << 3) | (c - '0')));
                i += 3;
                continue;
            }
        }
        result.push_back(text[i]);
    }
    return result;
}

bool CMountInfoTable::ParseLine(const std::string& line, Entry& entry)
{
    // mountId parentId major:minor root mountPoint options [optional fields...] - fsType source superOptions
    std::istringstream in(line);
    std::string device, root, mountPoint, options;
    if (!(in >> entry.mountId >> entry.parentId >> device >> root >> mountPoint >> options))
        return false;
    const size_t colon = device.find(':');
    if (colon == std::string::npos)
        return false;
    char* end = nullptr;
    const unsigned long major = strtoul(device.c_str(), &end, 10);
    if (end != device.c_str() + colon)
        return false;
    const unsigned long minor = strtoul(device.c_str() + colon + 1, &end, 10);
    // "8:1" gives 8 and 1, while "8:" and "8:1x" are refused.
    if (*end != '\0' || end == device.c_str() + colon + 1)
        return false;
    std::string field;
    bool separatorSeen = false;
    // The number of optional fields varies, so everything up to the lone "-" is skipped.
    while (in >> field)
    {
        if (field == "-")
        {
            separatorSeen = true;
            break;
        }
    }
    if (!separatorSeen || !(in >> entry.fsType))
        return false;
    in >> entry.source;
    entry.major = uint32_t(major);
    entry.minor = uint32_t(minor);
    // Decoded only after the split, or a space inside a path would have cut the field in two.
    entry.root = DecodeOctalEscapes(root);
    entry.mountPoint = DecodeOctalEscapes(mountPoint);
    entry.source = DecodeOctalEscapes(entry.source);
    return !entry.mountPoint.empty() && entry.mountPoint[0] == '/';
}

CZuError CMountInfoTable::Load()
{
    // Cleared first, so a failed read leaves an empty table, not the previous one.
    m_entries.clear();
    // The kernel's table reports no size: the cap holds while it is read.
    std::string text;
    CZuError error = FXFile::ReadWholeFile(m_file, text, kMaxTableBytes);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the mount table [%s]", m_file.c_str());
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        Entry entry;
        // A line that does not parse is skipped without an error, keeping the other mounts usable.
        if (ParseLine(line, entry))
            m_entries.push_back(entry);
    }
    return CZuError::Success();
}

const CMountInfoTable::Entry* CMountInfoTable::FindHolder(const std::string& path, bool haveDevice, uint32_t major,
                                                          uint32_t minor) const
{
    const Entry* best = nullptr;
    const Entry* bestOfDevice = nullptr;
    for (const Entry& entry : m_entries)
    {
        if (!FXPath::IsAncestorOf(entry.mountPoint, path, true))
            continue;
        // Later entries with the same mount point are mounted over earlier ones: ">=" keeps the last.
        if (!best || entry.mountPoint.size() >= best->mountPoint.size())
            best = &entry;
        if (haveDevice && entry.major == major && entry.minor == minor &&
            (!bestOfDevice || entry.mountPoint.size() >= bestOfDevice->mountPoint.size()))
            bestOfDevice = &entry;
    }
    // A device match wins even over a longer mount point: with /data on 8:1 and /data/x on 8:2,
    // asking for /data/x/f on 8:1 gives /data. Without a match the longest mount point is the
    // answer, or null when none holds the path.
    return bestOfDevice ? bestOfDevice : best;
}
