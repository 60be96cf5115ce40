/*
 * Keeps a job's named containers of typed values in a text file. Load reads the file and lets
 * Parse build the bags; Save lets Render produce the text and then writes it whole. The two
 * directions share one line format, so a change to the kinds, the escaping or the separators has
 * to be made on both sides. Both Parse and Render build their result in a local object and swap it
 * in at the end, which leaves the caller's object untouched on error.
 */
#include "Platform/Index/CJobInfoMetadataFile.h"

#include <charconv>
#include <limits>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CSettingsFile.h"

namespace
{
const uint32_t kWin32Malformed = FXWin32::kInvalidData;
const uint32_t kWin32UnsupportedType = FXWin32::kUnsupportedType;

std::string IndexFolder()
{
    return CAgentHome::ServerDirectory() + "/index";
}

// Decimal integer text that fits T, nothing else (no blanks, no "+").
template <typename T>
bool ParseInteger(const std::string& text, T& value)
{
    if (text.empty())
        return false;
    // A sign is refused up front for unsigned types, so "-1" cannot become a large number.
    if (std::numeric_limits<T>::is_signed == false && text[0] == '-')
        return false;
    T parsed = 0;
    const char* end = text.data() + text.size();
    std::from_chars_result result = std::from_chars(text.data(), end, parsed);
    // The end check refuses trailing text such as "12x"; the error code covers values out of
    // range, such as "4294967296" for uint32. The caller's value is not changed in either case.
    if (result.ec != std::errc() || result.ptr != end)
        return false;
    value = parsed;
    return true;
}

// T decides the type under which the value enters the bag, and RenderTypedValue later picks the
// kind from that type. Reading "int64:5" as int32 would therefore change the file on the next
// Save.
template <typename T>
bool StoreInteger(CBag& bag, const std::string& key, const std::string& text)
{
    T value;
    if (!ParseInteger(text, value))
        return false;
    bag.Write(key, value);
    return true;
}

// Stores one "kind:value" text into the bag; false when the kind is unknown or the value does
// not read as that kind.
bool StoreTypedValue(CBag& bag, const std::string& key, const std::string& typed)
{
    // The first colon ends the kind, and later ones belong to the value: "string:/data:/home"
    // gives the kind "string" and the text "/data:/home".
    size_t colon = typed.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string kind = typed.substr(0, colon);
    const std::string text = typed.substr(colon + 1);
    if (kind == "bool")
    {
        if (text != "true" && text != "false")
            return false;
        bag.Write(key, text == "true");
        return true;
    }
    if (kind == "string")
    {
        std::string raw;
        if (!CSettingsFile::Unescape(text, raw))
            return false;
        bag.Write(key, raw);
        return true;
    }
    if (kind == "int32")
        return StoreInteger<int32_t>(bag, key, text);
    if (kind == "uint32")
        return StoreInteger<uint32_t>(bag, key, text);
    if (kind == "int64")
        return StoreInteger<int64_t>(bag, key, text);
    if (kind == "uint64")
        return StoreInteger<uint64_t>(bag, key, text);
    return false;
}

// T must match the kind that GetKind reported, as the switch below ensures; the result of TryRead
// is not checked, and a failed read would render the initial 0.
template <typename T>
std::string IntegerText(const CBag& bag, const std::string& key)
{
    T value = 0;
    bag.TryRead(key, value);
    return std::to_string(value);
}

// "kind:value" of one bag value; false for an any-typed value.
bool RenderTypedValue(const CBag& bag, const std::string& key, std::string& typed)
{
    CBag::EKind kind;
    if (!bag.GetKind(key, kind))
        return false;
    switch (kind)
    {
    case CBag::eBool:
    {
        bool value = false;
        bag.TryRead(key, value);
        typed = std::string("bool:") + (value ? "true" : "false");
        return true;
    }
    case CBag::eInt32:
        typed = "int32:" + IntegerText<int32_t>(bag, key);
        return true;
    case CBag::eUInt32:
        typed = "uint32:" + IntegerText<uint32_t>(bag, key);
        return true;
    case CBag::eInt64:
        typed = "int64:" + IntegerText<int64_t>(bag, key);
        return true;
    case CBag::eUInt64:
        typed = "uint64:" + IntegerText<uint64_t>(bag, key);
        return true;
    case CBag::eString:
    {
        std::string value;
        bag.TryRead(key, value);
        typed = "string:" + CSettingsFile::Escape(value, nullptr, true);
        return true;
    }
    // Leaves the switch for the false below, which Render turns into an error; skipping the value
    // instead would lose it without notice.
    case CBag::eAny:
        break;
    }
    return false;
}
} // namespace

std::string CJobInfoMetadataFile::PathFor(int64_t jobId)
{
    return IndexFolder() + "/jobinfo_" + std::to_string(jobId) + ".txt";
}

CZuError CJobInfoMetadataFile::Load(int64_t jobId, Containers& containers)
{
    const std::string path = PathFor(jobId);
    std::string text;
    CZuError error = FXFile::ReadWholeFile(path, text, FXFile::eReadFixture);
    // The containers are left as they are here, not emptied, so a caller that wants "none" must
    // pass an empty map, as StoreValue does. When a file exists, its content replaces the map and
    // is not merged into it.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return CZuError::Success();  // the job stored no metadata
    if (error.IsError())
        return error.Push(FXLOC);
    error = Parse(text, containers);
    if (error.IsError())
        return error.Push(FXLOC, "Job metadata file [%s] is malformed", path.c_str());
    return error;
}

CZuError CJobInfoMetadataFile::Save(int64_t jobId, const Containers& containers)
{
    std::string text;
    // Rendering comes before any disk access, so a value without a stored form fails while the
    // job's earlier file is still intact.
    CZuError error = Render(containers, text);
    if (error.IsError())
        return error;
    error = CAgentHome::EnsureFolder(IndexFolder());
    if (error.IsError())
        return error.Push(FXLOC);
    error = CAtomicFileWriter::WriteWholeFile(PathFor(jobId), text, 0640);
    if (error.IsError())
        return error.Push(FXLOC);
    return error;
}

CZuError CJobInfoMetadataFile::Parse(const std::string& text, Containers& containers)
{
    Containers parsed;
    CBagPtr current;
    size_t start = 0;
    int number = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        // The last line may lack its line feed; start then becomes size + 1, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines are skipped, so the number in an error matches the line in
        // the file.
        ++number;
        if (line.empty())
            continue;
        bool ok = false;
        if (line.front() == '[')
        {
            std::string name;
            ok = line.size() >= 2 && line.back() == ']' && CSettingsFile::Unescape(line.substr(1, line.size() - 2), name);
            if (ok)
            {
                // A name that appears twice leads back to the same bag, so the lines under both
                // headers end up in one container.
                CBagPtr& bag = parsed[name];
                if (!bag)
                    bag = std::make_shared<CBag>();
                current = bag;
            }
        }
        else
        {
            size_t equals = line.find('=');
            std::string key;
            // A value line before the first header has no current bag and is malformed. The first
            // "=" is the separator, since Render escapes "=" in keys: "a=string:x=y" has the key
            // "a" and the value "x=y".
            ok = current && equals != std::string::npos && CSettingsFile::Unescape(line.substr(0, equals), key) &&
                 StoreTypedValue(*current, key, line.substr(equals + 1));
        }
        if (!ok)
            return FXErrorUtil::ErrorWin32(FXLOC, kWin32Malformed, "Malformed job metadata line %d: [%s]", number,
                                           line.c_str());
    }
    // Reached when the whole text was read without error; until then the new bags exist in the
    // local map alone.
    containers.swap(parsed);
    return CZuError::Success();
}

CZuError CJobInfoMetadataFile::Render(const Containers& containers, std::string& text)
{
    std::string out;
    for (const Containers::value_type& container : containers)
    {
        out += "[" + CSettingsFile::Escape(container.first, "]", true) + "]\n";
        // A null bag is written as a bare header, so it comes back from Parse as an empty bag, not
        // as null.
        if (!container.second)
            continue;
        for (const std::string& key : container.second->allKeys())
        {
            std::string typed;
            if (!RenderTypedValue(*container.second, key, typed))
                return FXErrorUtil::ErrorWin32(FXLOC, kWin32UnsupportedType,
                                               "Value [%s] of container [%s] has no stored form", key.c_str(),
                                               container.first.c_str());
            // Besides "=", the brackets are escaped in keys because Parse takes a line that starts
            // with "[" for a header.
            out += CSettingsFile::Escape(key, "=[]", true) + "=" + typed + "\n";
        }
    }
    text.swap(out);
    return CZuError::Success();
}
