#pragma once
#include "Base/CLineWriter.h"

// Writes lines into the log at one level (diagnostic dumps that go to the log).
class CLogWriterLineWriter : public CLineWriter
{
public:
    explicit CLogWriterLineWriter(int level) : m_level(level) {}
    ~CLogWriterLineWriter() override;

    // A trailing line end is dropped (every log line has its own).
    CZuError WriteFormattedLine(const char* format, ...) override __attribute__((format(printf, 2, 3)));

private:
    int m_level;
};
