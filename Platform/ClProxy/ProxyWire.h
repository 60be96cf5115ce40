#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

// The exchange between the proxy scan library and the client process over their socket: one
// message per line, its fields separated by tabs; backslash, tab and line feed inside a field
// travel as "\\", "\t" and "\n". Requests name their call first; answers start with "OK" or with
// "ERR <kind> <number> <text>" (kind "event", "win32" or "errno"), which may go on with what a
// person can do about it: "ADVICE <key> <errno> <arguments>..." (a value of EAdvice, the errno
// the system answered, 0 for none, and the key's arguments).
namespace ProxyWire
{
inline std::string Escape(const std::string& field)
{
    std::string out;
    for (char c : field)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

inline std::string Unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] == '\\' && i + 1 < field.size())
        {
            const char next = field[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        }
        else
            out += field[i];
    }
    return out;
}

inline std::string Encode(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "\t" : "") + Escape(fields[i]);
    return line + "\n";
}

inline std::vector<std::string> Decode(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;)
    {
        const size_t tab = line.find('\t', start);
        fields.push_back(Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Writes one message whole; false when the peer is gone.
inline bool Send(int fd, const std::vector<std::string>& fields)
{
    const std::string data = Encode(fields);
    size_t done = 0;
    while (done < data.size())
    {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads messages from one socket, buffering what arrives past a line.
class Reader
{
public:
    explicit Reader(int fd) : m_fd(fd) {}

    enum Result
    {
        eMessage,
        eTimeout,
        eClosed
    };

    // Waits at most nTimeoutMs (-1: no limit) for the next message.
    Result Next(std::vector<std::string>& fields, int nTimeoutMs)
    {
        for (;;)
        {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos)
            {
                fields = Decode(m_buffer.substr(0, end));
                m_buffer.erase(0, end + 1);
                return eMessage;
            }
            pollfd p = {m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, nTimeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return eTimeout;
            if (ready < 0)
                return eClosed;
            char chunk[4096];
            const ssize_t n = ::read(m_fd, chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return eClosed;
            m_buffer.append(chunk, size_t(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};
}  // namespace ProxyWire
