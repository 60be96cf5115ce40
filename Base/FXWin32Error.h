#pragma once
#include <cstdint>

// The Win32 error numbers the agent's errors carry (FXErrorUtil::ErrorWin32, ErrorWin32CausedBy,
// IsWin32, GetWin32). Each number is named here once, after its Win32 meaning; code and tests use
// these names, never the number. The numbers themselves reach the job manager, the journal and the
// logs as they stand, so a value here never changes.
namespace FXWin32
{
constexpr uint32_t kFileNotFound = 2;            // ERROR_FILE_NOT_FOUND (also ENOENT for IsWin32)
constexpr uint32_t kPathNotFound = 3;            // ERROR_PATH_NOT_FOUND
constexpr uint32_t kAccessDenied = 5;            // ERROR_ACCESS_DENIED
constexpr uint32_t kInvalidHandle = 6;           // ERROR_INVALID_HANDLE
constexpr uint32_t kNotEnoughMemory = 8;         // ERROR_NOT_ENOUGH_MEMORY
constexpr uint32_t kBadFormat = 11;             // ERROR_BAD_FORMAT
constexpr uint32_t kInvalidData = 13;            // ERROR_INVALID_DATA
constexpr uint32_t kOutOfMemory = 14;            // ERROR_OUTOFMEMORY
constexpr uint32_t kNoMoreFiles = 18;            // ERROR_NO_MORE_FILES
constexpr uint32_t kWriteFault = 29;             // ERROR_WRITE_FAULT
constexpr uint32_t kReadFault = 30;              // ERROR_READ_FAULT
constexpr uint32_t kSharingViolation = 32;       // ERROR_SHARING_VIOLATION
constexpr uint32_t kLockViolation = 33;          // ERROR_LOCK_VIOLATION
constexpr uint32_t kNotSupported = 50;           // ERROR_NOT_SUPPORTED
constexpr uint32_t kBadNetPath = 53;             // ERROR_BAD_NETPATH
constexpr uint32_t kBadNetName = 67;             // ERROR_BAD_NET_NAME
constexpr uint32_t kInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr uint32_t kOpenFailed = 110;            // ERROR_OPEN_FAILED
constexpr uint32_t kInsufficientBuffer = 122;    // ERROR_INSUFFICIENT_BUFFER
constexpr uint32_t kModuleNotFound = 126;        // ERROR_MOD_NOT_FOUND
constexpr uint32_t kProcNotFound = 127;          // ERROR_PROC_NOT_FOUND
constexpr uint32_t kBadPathName = 161;           // ERROR_BAD_PATHNAME
constexpr uint32_t kOperationInProgress = 329;   // ERROR_OPERATION_IN_PROGRESS
constexpr uint32_t kBusy = 170;                  // ERROR_BUSY
constexpr uint32_t kAlreadyExists = 183;         // ERROR_ALREADY_EXISTS
constexpr uint32_t kFileNameTooLong = 206;       // ERROR_FILENAME_EXCED_RANGE
constexpr uint32_t kErrorsEncountered = 774;     // ERROR_ERRORS_ENCOUNTERED
constexpr uint32_t kOperationAborted = 995;      // ERROR_OPERATION_ABORTED
constexpr uint32_t kNotFound = 1168;             // ERROR_NOT_FOUND
constexpr uint32_t kCancelled = 1223;            // ERROR_CANCELLED
constexpr uint32_t kRetry = 1237;                // ERROR_RETRY
constexpr uint32_t kAlreadyInitialized = 1247;   // ERROR_ALREADY_INITIALIZED
constexpr uint32_t kInvalidAddress = 1287;       // ERROR_INVALID_ADDRESS
constexpr uint32_t kLogonFailure = 1326;         // ERROR_LOGON_FAILURE
constexpr uint32_t kInternalError = 1359;        // ERROR_INTERNAL_ERROR
constexpr uint32_t kNoSystemResources = 1450;    // ERROR_NO_SYSTEM_RESOURCES
constexpr uint32_t kFunctionFailed = 1627;       // ERROR_FUNCTION_FAILED
constexpr uint32_t kUnsupportedType = 1630;      // ERROR_UNSUPPORTED_TYPE
constexpr uint32_t kServerUnavailable = 1722;    // RPC_S_SERVER_UNAVAILABLE
constexpr uint32_t kCannotAccessFile = 1920;     // ERROR_CANT_ACCESS_FILE
constexpr uint32_t kCannotResolveFileName = 1921;  // ERROR_CANT_RESOLVE_FILENAME
constexpr uint32_t kEmpty = 4306;                // ERROR_EMPTY
constexpr uint32_t kNotAReparsePoint = 4390;     // ERROR_NOT_A_REPARSE_POINT
constexpr uint32_t kInvalidReparseData = 4392;   // ERROR_INVALID_REPARSE_DATA
constexpr uint32_t kObjectNotFound = 4312;       // ERROR_OBJECT_NOT_FOUND
constexpr uint32_t kHostNotFound = 11001;        // WSAHOST_NOT_FOUND
constexpr uint32_t kUnknown = 0xFFFFFFFFu;       // (DWORD)-1: a failure that names no number
// What a job kind needs that is not set up yet in the agent home, each with a number of its own in
// the range left to applications (bit 29), so that it is told from any answer of the system and the
// advice for the failure can key on it. A value here never changes.
constexpr uint32_t kIndexServerNotSet = 0x20000101;         // no index server is set (skerro-admin index-server set)
constexpr uint32_t kIndexServerRoleUnknown = 0x20000102;    // the index server does not know the subclient's role
constexpr uint32_t kObjectServerNotInstalled = 0x20000103;  // no object-server query library (skerro-admin objsrv install)
constexpr uint32_t kProxyClientNotInstalled = 0x20000104;   // no proxy scan library (skerro-admin proxyclient install)
}  // namespace FXWin32
