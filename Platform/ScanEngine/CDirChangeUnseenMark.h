#pragma once
#include <string>
#include <string_view>

// The field a record of a dir-change image carries when the scan that wrote the image did not see
// the item: the record was kept from the earlier image because the item lies at or below a path
// the scan could not read (a folder it could not list, an item it failed on). "|<UNSEEN>1", after
// the record's other fields; readers that know no such tag leave the field alone.
//
// Such a record still names the item (the comparison reports no false deletion for it), but it is
// never taken as the item as it was at that job's reference time: the next job's look-ups answer
// "not recorded" for it, so the item is collected whatever its times.
class CDirChangeUnseenMark
{
public:
    // The tag, as it is written (readers take it in any letter case).
    static constexpr std::string_view kTag = "<UNSEEN>";
    // Whether a record's item-information text ("" or fields each led by "|") holds the mark.
    static bool IsIn(std::string_view info);
    // Appends the mark to a record's item-information text unless it holds it already.
    static void AddTo(std::string& info);
    // Appends the mark field to out when info holds it (what an image written without item
    // information keeps of it).
    static void AppendFieldOf(std::string_view info, std::string& out);
};
