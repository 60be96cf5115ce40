#pragma once
#include <memory>
#include <string>

#include "Base/CLineWriter.h"

class CAtomicFileWriter;

// A text file written line by line that replaces the file as a whole: the lines go to a fresh
// temporary file beside it (CAtomicFileWriter), and Commit renames that over the file, so the
// file never holds lines of an earlier writer nor a half-written text. A writer released without
// Commit (or after a failed write) leaves the file as it was and no temporary file behind.
class CTextFileLineWriter : public CLineWriter
{
public:
    explicit CTextFileLineWriter(const std::string& strPath);
    ~CTextFileLineWriter() override;

    // The first line opens the temporary file; an open or write error is returned, and every
    // later line and the commit then fail too.
    CZuError WriteFormattedLine(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // Makes the lines written the file's content (an empty file when none was written).
    CZuError Commit();

    const std::string& GetPath() const { return m_strPath; }

private:
    CZuError Open();

    std::string m_strPath;
    std::unique_ptr<CAtomicFileWriter> m_ptrWriter;
    bool m_bOpened;
    CZuError m_error;
};
