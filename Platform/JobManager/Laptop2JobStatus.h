#pragma once

// The laptop job-status client of the job manager: reports the phase, totals and end of a
// laptop backup. Declared for the job's member; its operations come with the laptop steps.
class Laptop2JobStatus
{
public:
    Laptop2JobStatus() {}
    ~Laptop2JobStatus() {}
};
