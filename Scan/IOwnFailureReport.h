#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What the phase's summary and exit code read of a job whose scan ran elsewhere (the proxy-client
// job) and that reported its failures to the job manager itself, outside the callback's failure
// consumer. The job implements it, so that the scan core reads the failures without depending on
// the job's component.
class IOwnFailureReport
{
public:
    virtual ~IOwnFailureReport() = default;

    struct SOwnFailures
    {
        // The failures reported (the lines of the list less those the error rules keep out).
        uint64_t ullFailures = 0;
        // The lines of the failure list they came from, and its path.
        uint64_t ullListLines = 0;
        std::string strList;
        // Where the scan ran (the client host), and the content paths it was given that are among
        // the failures: nothing below them was read, so nothing below them was backed up.
        std::string strScannedOn;
        std::vector<std::string> contentNotRead;
    };
    // False while the job has reported none this way (it did not read its failure list).
    virtual bool GetOwnFailures(SOwnFailures& failures) const = 0;
};
