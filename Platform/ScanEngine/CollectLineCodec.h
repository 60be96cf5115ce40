#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The one reversible encoding of names in work-file lines (collect, dir-change, deleted-item,
// failure and hard-link lines), and the form of an ordinary collect line.
//
// Name encoding: "%" followed by two upper-case hex digits stands for one byte. Encoded are "%"
// itself, "|", every control byte (0x01-0x1F: newline, carriage return and tab among them) and
// 0x7F; a name's first byte when it is "?", "*", "#", "%" or a blank (so an encoded name never
// starts like a line marker and never loses a leading blank to trimming) and its last byte when
// it is a blank. Every other byte (UTF-8 or not) stays as it is. Decoding turns every "%XX" back
// into its byte and keeps a "%" that is not followed by two hex digits.
//
// Collect line: three start characters, the encoded source path, the line's option fields and,
// for an item that has a size (anything but a folder), "|" and the size as an unsigned decimal
// number. An option field is "|<tag>value" (the metadata suffix form of collect lines), its
// value encoded like a name; a line has none unless its item asks for one (content push,
// migration-assistant path). The encoded path holds no "|" and a size never starts with "<", so
// the text after the last "|" of a line is the size unless it is an option field.
class CCollectLineCodec
{
public:
    static void Escape(std::string_view name, std::string& out);
    static void Decode(std::string_view text, std::string& out);
    // Decodes text into out (replacing what out held) and answers whether text is exactly what
    // Escape writes for the decoded name: no byte left raw that Escape encodes (a control byte,
    // 0x7F, a blank at the end, a marker byte at the start), no "%" that does not stand for a byte
    // Escape encodes ("%2F" for "/"), upper-case hex digits only, no stray "%". Reading work
    // files written by the agent, anything else means the line was not written by Escape. A text
    // without "%" costs one pass over its bytes (the vectorised scan Escape uses) and a copy.
    static bool DecodeExact(std::string_view text, std::string& out);

    // Appends one collect line (without the line feed) to out; optionFields is put between the
    // path and the size as it is (AppendOptionField forms it).
    static void AppendItemLine(std::string& out, const char startCharacters[3], std::string_view sourcePath,
                               bool hasSize, uint64_t size);
    static void AppendItemLine(std::string& out, const char startCharacters[3], std::string_view sourcePath,
                               std::string_view optionFields, bool hasSize, uint64_t size);

    // Appends the option field "|<tag>value" to out, the value encoded like a name.
    static void AppendOptionField(std::string& out, std::string_view tag, std::string_view value);
    // Finds the option field with this tag in a collect line and decodes its value into value.
    static bool FindOptionField(std::string_view line, std::string_view tag, std::string& value);
    // Whether the "|" at position bar of a line starts an option field (and not the size).
    static bool IsOptionFieldAt(std::string_view line, size_t bar);
    // Where the option fields that end text[0, end) start (end when there are none).
    static size_t OptionFieldsStart(std::string_view text, size_t end);

    // Splits a collect line (line feed already cut) into start characters, decoded path and
    // size; the option fields are neither path nor size (FindOptionField reads them). Answers
    // false for a line shorter than the three start characters.
    static bool ParseItemLine(std::string_view line, std::string& startCharacters, std::string& path, bool& hasSize,
                              uint64_t& size);

    // The size a line carries: the decimal number after its last "|", 0 without one and 0 when
    // the last "|" starts an option field.
    static uint64_t SizeOfLine(std::string_view line);

    // Option-field tags: the item's content is to be pushed by the backup phase (value "1"); the
    // item is a migration-assistant path, hidden from browsing (value "1").
    static const char kContentPushTag[];
    static const char kMigrationAssistantTag[];

    // Extent-qualified line of a large file that the backup reads in several streams:
    // "%EXTENTQ%", the three start characters (the flags text), "%QDFLAGSEND%", the encoded source
    // path, then ":" device id, ":" inode number, ":" last write time (Unix seconds), ":" file
    // size, ":" extent size, the line's option fields, and "|" with the file size as the line's
    // data size. The numbers are found from the right, so ":" in the path does no harm.
    static void AppendExtentQualifiedLine(std::string& out, const char startCharacters[3], std::string_view sourcePath,
                                          uint64_t ullDevice, uint64_t ullInode, uint64_t ullWriteTime,
                                          uint64_t ullFileSize, uint64_t ullExtentSize,
                                          std::string_view optionFields = std::string_view());

    // Start characters of an ordinary item line.
    static const char kOrdinaryStart[4];
    // Start characters of the line of an ad-hoc item (an item an ad-hoc backup takes that the
    // subclient's regular backups do not cover): the third character is the ad-hoc mark.
    static const char kAdHocStart[4];
    static constexpr char kAdHocMark = 'O';
    // Markers of the extent lines: the qualified line, the end of its flags text, one extent of a
    // file, and a file's container text (kept in the extent table).
    static const char kExtentQualified[];
    static const char kFlagsEnd[];
    static const char kExtent[];
    static const char kContainer[];
};

// Free-function forms used by every writer and reader of work-file lines.
std::string escapeFileName(const std::string& name);
void escapeFileName(const std::string& name, std::string& out);
std::string decodeFileName(const std::string& text);
void decodeFileName(const std::string& text, std::string& out);
