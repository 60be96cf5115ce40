/*
 * Finds and writes the mark field in a record's item-information text. IsIn walks the fields and
 * tests them with IsMarkField; AddTo and AppendFieldOf both ask it first, one to avoid a second
 * mark, the other to copy only a mark that exists.
 */
#include "Platform/ScanEngine/CDirChangeUnseenMark.h"

#include <cctype>

namespace
{
bool IsMarkField(std::string_view field)
{
    constexpr std::string_view tag = CDirChangeUnseenMark::kTag;
    // A field must be the tag and a single 1, nine characters in all.
    if (field.size() != tag.size() + 1 || field.back() != '1')
        return false;
    for (size_t i = 0; i < tag.size(); ++i)
    {
        if (std::toupper(static_cast<unsigned char>(field[i])) != tag[i])
            return false;
    }
    return true;
}
}  // namespace

bool CDirChangeUnseenMark::IsIn(std::string_view info)
{
    size_t pos = 0;
    while ((pos = info.find('|', pos)) != std::string_view::npos)
    {
        ++pos;
        const size_t end = info.find('|', pos);
        if (IsMarkField(info.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)))
            return true;
    }
    return false;
}

void CDirChangeUnseenMark::AddTo(std::string& info)
{
    if (IsIn(info))
        return;
    info.push_back('|');
    info.append(kTag);
    info.push_back('1');
}

void CDirChangeUnseenMark::AppendFieldOf(std::string_view info, std::string& out)
{
    if (!IsIn(info))
        return;
    // Written in the standard spelling, whatever letter case info used.
    out.push_back('|');
    out.append(kTag);
    out.push_back('1');
}
