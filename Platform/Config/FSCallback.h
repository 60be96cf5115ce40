#pragma once

// Receives the entries of a subclient configuration query, one line per call.
class FSCallback
{
public:
    FSCallback();
    virtual ~FSCallback();
    virtual void debug(const char* text);
    // One entry; 0 goes on.
    virtual int putLine(const char* line) = 0;
};
