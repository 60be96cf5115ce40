#pragma once
#include <sys/types.h>

#include <string>

#include "Base/CZuError.h"

// Writes a file so that readers never see it half-written: the content goes to a fresh
// temporary file in the same folder (created 0600, never following links), is flushed to disk,
// given its final mode and renamed over the target. A writer destroyed before Commit removes its
// temporary file and leaves the target as it was.
class CAtomicFileWriter
{
public:
    explicit CAtomicFileWriter(const std::string& path, mode_t mode = 0640);
    ~CAtomicFileWriter();
    CAtomicFileWriter(const CAtomicFileWriter&) = delete;
    CAtomicFileWriter& operator=(const CAtomicFileWriter&) = delete;

    CZuError Open();
    CZuError Write(const void* data, size_t size);
    CZuError Write(const std::string& text) { return Write(text.data(), text.size()); }
    CZuError Commit();
    void Abort();

    const std::string& GetPath() const { return m_path; }

    // The whole sequence for a content held in memory.
    static CZuError WriteWholeFile(const std::string& path, const std::string& content, mode_t mode = 0640);

private:
    std::string m_path;
    std::string m_tempPath;
    mode_t m_mode;
    int m_fd;
};
