#pragma once

// The index-browse client: sends a browse request to the index and collects the responses. Of it
// the scan relies on the flag that its initialisation failed; the browse itself is the business of
// the job kinds that read the index through it.
class IdxBrowseClient
{
public:
    IdxBrowseClient() : m_bInitFailed(false) {}

    // True when the client's initialisation failed.
    bool isInitFailed() const { return m_bInitFailed; }

protected:
    void SetInitFailed(bool bFailed) { m_bInitFailed = bFailed; }

private:
    bool m_bInitFailed;
};
