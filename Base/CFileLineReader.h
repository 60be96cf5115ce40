#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "Base/CZuError.h"
#include "Base/FXFile.h"

// Reads a text file line by line, holding one line at a time. Either over a stream the caller
// owns, or over a file it opens itself through the safe-open path (no link followed, no wait on a
// FIFO, regular files only) and closes when destroyed.
class CFileLineReader
{
public:
    CFileLineReader();
    // Reads from a stream the caller keeps open and closes.
    explicit CFileLineReader(FILE* file);
    ~CFileLineReader();

    // Opens the file for reading (FXFile::OpenForReading with the kind; errors as there).
    CZuError Open(const std::string& strPath, FXFile::EReadKind kind);
    // The next line without its line feed; false at the end of the file or after a read error.
    bool Next(std::string& line);
    // The number of the line Next gave last (1 for the first; 0 before any).
    uint64_t LineNumber() const { return m_ullLine; }
    // Whether the line Next gave last ended with a line feed (a file whose last line does not
    // was cut short, where its writer ends every line).
    bool LastLineEnded() const { return m_bLastEnded; }
    // True when reading stopped at an error, not at the end of the file.
    bool Failed() const;
    // The errno of the read that stopped it (EIO when the stream failed without one; 0 when
    // reading did not fail).
    int ReadErrNo() const;
    // Closes a file opened by Open (a stream given to the constructor stays open).
    void Close();
    // Cuts every trailing "\r" and "\n" (nothing else: blanks belong to the line).
    static void CutLineBreak(std::string& line);

private:
    FILE* m_file;
    bool m_bOwned;
    char* m_buffer;
    size_t m_capacity;
    uint64_t m_ullLine;
    bool m_bLastEnded;
    int m_nReadErrNo;

    CFileLineReader(const CFileLineReader&) = delete;
    CFileLineReader& operator=(const CFileLineReader&) = delete;
};
