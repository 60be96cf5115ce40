#pragma once

// The commit-job library: builds the commit collect file of an earlier job. Declared for the
// job's member; its operations come with the job's preparation.
class ScanCommitJobs
{
public:
    virtual ~ScanCommitJobs() {}
};
