#include "gui/ClipboardTool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace
{
struct Descriptor
{
    explicit Descriptor (int d) : fd (d) {}
    ~Descriptor() { close(); }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    int fd;

    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

using StopQuestion = std::function<bool()>;

// How long a wait goes on before it asks again whether to give up.
constexpr int stopCheckIntervalMs = 20;

int millisecondsUntil (juce::uint32 deadline)
{
    const auto now = juce::Time::getMillisecondCounter();
    return now >= deadline ? 0 : (int) (deadline - now);
}

bool askedToStop (const StopQuestion& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

/** Starts the command with input as its standard input and /dev/null as its output; -1 when it
    cannot be started (not found, not executable). */
pid_t spawnReadingFrom (const juce::StringArray& command, int input)
{
    std::vector<std::string> arguments;
    for (const auto& argument : command)
        arguments.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, input, STDIN_FILENO);
    // A tool that lives on must not hold the output of whoever started this program open.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nor this program's X connection, lock files or sockets.
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &allSignals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const auto error = posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return error == 0 ? pid : -1;
}

/** Writes all bytes to a non-blocking socket; false when the reader goes away, time runs out or
    the caller gives up. */
bool sendAll (int fd, const char* data, size_t size, juce::uint32 deadline, const StopQuestion& shouldStop)
{
    while (size > 0)
    {
        if (askedToStop (shouldStop))
            return false;

        // MSG_NOSIGNAL: a tool that ends without reading must not end this program with SIGPIPE.
        const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);

        if (sent > 0)
        {
            data += sent;
            size -= (size_t) sent;
            continue;
        }

        if (sent < 0 && errno == EINTR)
            continue;

        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd writable { fd, POLLOUT, 0 };
            const auto left = millisecondsUntil (deadline);
            const auto ready = ::poll (&writable, 1, juce::jmin (left, stopCheckIntervalMs));

            if ((ready < 0 && errno == EINTR) || (ready == 0 && left > stopCheckIntervalMs))
                continue;

            if (ready <= 0)
                return false;

            continue;
        }

        return false;
    }

    return true;
}

/** True when the process ended with status 0 before the deadline; it is killed after it, or
    as soon as the caller gives up. */
bool endedWithSuccess (pid_t pid, juce::uint32 deadline, const StopQuestion& shouldStop)
{
    for (;;)
    {
        int status = 0;
        const auto result = ::waitpid (pid, &status, WNOHANG);

        if (result == pid)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;

        if (result < 0 && errno != EINTR)
            return false;

        if (result == 0 && (millisecondsUntil (deadline) == 0 || askedToStop (shouldStop)))
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return false;
        }

        juce::Thread::sleep (2);
    }
}
} // namespace

ClipboardTool::ClipboardTool (juce::StringArray commandToRun, int timeout)
    : command (std::move (commandToRun)), timeoutMs (timeout)
{
}

bool ClipboardTool::copy (const juce::String& text, const std::function<bool()>& shouldStop) const
{
    if (command.isEmpty())
        return false;

    // A socket rather than a pipe: only a socket can be written without risking SIGPIPE.
    int ends[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;

    Descriptor ours (ends[0]), theirs (ends[1]);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    const auto pid = spawnReadingFrom (command, theirs.fd);
    theirs.close();

    if (pid <= 0)
        return false;

    const auto flags = ::fcntl (ours.fd, F_GETFL);
    const auto sent = flags >= 0 && ::fcntl (ours.fd, F_SETFL, flags | O_NONBLOCK) == 0
                      && sendAll (ours.fd, text.toRawUTF8(), text.getNumBytesAsUTF8(), deadline, shouldStop);

    // The end of its input tells the tool the text is complete.
    ours.close();

    const auto ended = endedWithSuccess (pid, sent ? deadline : juce::Time::getMillisecondCounter(), shouldStop);
    return sent && ended;
}
