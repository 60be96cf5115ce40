#pragma once
#include <cstdint>
#include <memory>
#include <string>

class CBackupJobClient;

// Adds the post-operation phases' parameters to the next-phase text.
class CPostOpsHandler
{
public:
    explicit CPostOpsHandler(int64_t jobId, const std::string& parameters);
    ~CPostOpsHandler();

    // A handler when the job's script holds post-operation parameters (CJobScript "postops");
    // empty otherwise or without a client.
    static std::shared_ptr<CPostOpsHandler> GetInstance(std::shared_ptr<CBackupJobClient> jobClient);

    // Appends the parameters to the text ("AddPostOpsPhaseParams "<parameters>"").
    bool AddPostOpsPhaseParams(std::string& text);

private:
    int64_t m_jobId;
    std::string m_parameters;
};
