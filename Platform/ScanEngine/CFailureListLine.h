#pragma once
#include <string>
#include <string_view>

// A line of a scan-failure list ("scan_Failures.qdf"): "<kind> <path>:<code>#<text>", the line
// feed apart. The agent's own failure writer and the proxy client write it, the proxy-client job
// reads the client's.
//
// Written: the path in the collect-line name encoding (CCollectLineCodec::Escape), so that a name
// holding a line feed, a carriage return or any control byte cannot split the line or forge
// another; the text (left out with its "#" when empty) in the same encoding with ":" and "#"
// encoded too ("%3A", "%23"), so that the text never holds the separators a reader looks for.
//
// Read (Parse), from the right:
// - the code is the number after the last ":" that is followed by a decimal number (blanks and a
//   sign may come first) which ends the line or is followed by "#"; the text is then what follows
//   that "#". A line without such a ":" takes its last ":" (the code is the number that starts
//   there, 0 without one) and the text after its last "#"; a line without ":" has no code.
// - the item is the line cut at the code's ":" (the whole line without a code): the kind is its
//   first word, the path the rest after the first blank (the whole item when it has no blank).
// - the path and the text are decoded when they are exactly what the writer's encoding gives;
//   anything else was written raw (by an older proxy client) and is taken as it stands. (A raw
//   name that reads as an exact encoding, one holding "%25" for instance and nothing else the
//   encoding changes, cannot be told from one: it is decoded.)
class CFailureListLine
{
public:
    struct SFields
    {
        std::string item;       // the line cut at the code, as the line holds it
        std::string kind;       // the item's first word
        std::string path;       // decoded
        bool bHasCode = false;
        int nCode = 0;
        bool bHasText = false;
        std::string text;       // decoded
    };

    // The kinds of item a client names (the item's first word): an IBM i object, a file, a folder.
    static constexpr const char* kObject = "Object";
    static constexpr const char* kFile = "File";
    static constexpr const char* kFolder = "Folder";
    static bool IsKnownKind(std::string_view kind);
    // The known kinds as a person reads them: "Object, File or Folder".
    static std::string KnownKinds();

    // The line for a failed item, without the line feed; no text (empty): no "#".
    static std::string Format(std::string_view kind, std::string_view path, int nCode, std::string_view text);
    // Splits a line (its line feed already cut) as described above.
    static void Parse(std::string_view line, SFields& fields);
    // The failure's cause as a person reads it: the line's text; without one, the system's
    // meaning of its code, which the writers record as errno ("Input/output error (errno 5)"), or,
    // for a code the system gives no meaning, the code and that no text came with it ("code 9999,
    // given without a text"); "given without a code or a text" for a line with neither.
    static std::string Cause(const SFields& fields);
    // The failure as a person reads it, in one line: "<path>: <cause>", control characters
    // escaped (FXLineEscape) so that a name cannot split the line; false for a line that names
    // no path.
    static bool Describe(std::string_view line, std::string& described);
    // Appends an error text as Format writes it.
    static void EscapeText(std::string_view text, std::string& out);
};
