#pragma once

// The true-up handle of a job (dir-change tracking and true-up). Declared for the job's pointer;
// a job holds none until the true-up configuration is built.
class CTrueUpJobHandle
{
public:
    virtual ~CTrueUpJobHandle() {}
};
