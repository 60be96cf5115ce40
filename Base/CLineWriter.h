#pragma once
#include "Base/CZuError.h"

// Writes text lines: one printf-style line per call (the format carries its own line end).
class CLineWriter
{
public:
    CLineWriter() {}
    virtual ~CLineWriter();
    virtual CZuError WriteFormattedLine(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;

private:
    CLineWriter(const CLineWriter&) = delete;
    CLineWriter& operator=(const CLineWriter&) = delete;
};
