/*
 * Builds, parses and describes one line of a failure list: kind, blank, path, colon, code and an
 * optional # with a text. Format encodes path and text so that Parse can find the code again from
 * the right; Parse also takes lines that do not follow the form, keeping raw what does not decode.
 * Describe parses a line and joins its path with the reason Cause picks.
 */
#include "Platform/ScanEngine/CFailureListLine.h"

#include <cstdlib>
#include <cstring>

#include "Base/FXLineEscape.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the well-formed code that starts after position colon ends: blanks, a sign, at least one
// digit; npos when there is none or it is followed by anything but the end or "#".
size_t CodeEnd(std::string_view line, size_t colon)
{
    // For "K /a:5#x" the colon is at 4 and the answer is 6, the place of the "#".
    size_t at = colon + 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    if (at < line.size() && (line[at] == '-' || line[at] == '+'))
        ++at;
    const size_t digits = at;
    while (at < line.size() && IsDigit(line[at]))
        ++at;
    if (at == digits || (at < line.size() && line[at] != '#'))
        return std::string_view::npos;
    return at;
}
}  // namespace

void CFailureListLine::EscapeText(std::string_view text, std::string& out)
{
    // Encoded apart from out, which may already hold the line's own colon and # that must stay.
    // Coding both characters in the text keeps the code's colon the last one in the line.
    std::string encoded;
    CCollectLineCodec::Escape(text, encoded);
    out.reserve(out.size() + encoded.size());
    for (const char c : encoded)
    {
        if (c == ':')
            out += "%3A";
        else if (c == '#')
            out += "%23";
        else
            out += c;
    }
}

bool CFailureListLine::IsKnownKind(std::string_view kind) { return kind == kObject || kind == kFile || kind == kFolder; }

std::string CFailureListLine::KnownKinds() { return std::string(kObject) + ", " + kFile + " or " + kFolder; }

std::string CFailureListLine::Format(std::string_view kind, std::string_view path, int nCode, std::string_view text)
{
    std::string line(kind);
    line += ' ';
    CCollectLineCodec::Escape(path, line);
    line += ':';
    line += std::to_string(nCode);
    if (!text.empty())
    {
        line += '#';
        EscapeText(text, line);
    }
    return line;
}

std::string CFailureListLine::Cause(const SFields& fields)
{
    // A text wins over the code; code 2 alone gives "No such file or directory (errno 2)", and -5
    // gives "code -5, given without a text".
    if (fields.bHasText && !fields.text.empty())
        return fields.text;
    if (!fields.bHasCode)
        return "given without a code or a text";
    // strerrordesc_np: no text for a number the system does not know ("Unknown error N" is not one).
    const char* meaning = fields.nCode > 0 ? ::strerrordesc_np(fields.nCode) : nullptr;
    if (meaning)
        return std::string(meaning) + " (errno " + std::to_string(fields.nCode) + ")";
    return "code " + std::to_string(fields.nCode) + ", given without a text";
}

bool CFailureListLine::Describe(std::string_view line, std::string& described)
{
    SFields fields;
    Parse(line, fields);
    if (fields.path.empty())
        return false;
    described.clear();
    FXLineEscape::Append(described, fields.path);
    described += ": ";
    FXLineEscape::Append(described, Cause(fields));
    return true;
}

void CFailureListLine::Parse(std::string_view line, SFields& fields)
{
    fields = SFields();
    size_t colon = std::string_view::npos;
    size_t codeEnd = std::string_view::npos;
    // Goes from the last colon to the left until a well-formed code follows one. At position 0 the
    // loop stops itself, since at - 1 would wrap round to npos and start the search over.
    for (size_t at = line.rfind(':'); at != std::string_view::npos; at = at == 0 ? std::string_view::npos : line.rfind(':', at - 1))
    {
        codeEnd = CodeEnd(line, at);
        if (codeEnd != std::string_view::npos)
        {
            colon = at;
            break;
        }
    }
    std::string_view textPart;
    if (colon != std::string_view::npos)
    {
        fields.bHasText = codeEnd < line.size();
        if (fields.bHasText)
            textPart = line.substr(codeEnd + 1);
    }
    else
    {
        colon = line.rfind(':');
        const size_t hash = line.rfind('#');
        fields.bHasText = hash != std::string_view::npos;
        if (fields.bHasText)
            textPart = line.substr(hash + 1);
    }
    if (colon != std::string_view::npos)
    {
        fields.bHasCode = true;
        // strtol needs a terminated string, hence the copy, and stops at the first character past
        // the number; with no number at all the code is 0.
        fields.nCode = int(std::strtol(std::string(line.substr(colon + 1, 32)).c_str(), nullptr, 10));
    }
    const std::string_view item = line.substr(0, colon);
    fields.item = std::string(item);
    const size_t blank = item.find(' ');
    fields.kind = std::string(item.substr(0, blank));
    // An item without a blank serves as both kind and path.
    const std::string_view path = blank == std::string_view::npos ? item : item.substr(blank + 1);
    // Decoded when written by the encoding, else (an older client's raw line) as it stands.
    if (!CCollectLineCodec::DecodeExact(path, fields.path))
        fields.path = std::string(path);
    if (!fields.bHasText)
        return;
    CCollectLineCodec::Decode(textPart, fields.text);
    std::string encoded;
    EscapeText(fields.text, encoded);
    // A text that does not encode back to itself was not written by EscapeText and is kept raw;
    // "a:b" is such a one, as encoded text holds no colon.
    if (encoded != textPart)
        fields.text = std::string(textPart);
}
