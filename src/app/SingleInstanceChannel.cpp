/*
 * Carries one text message per connection over a Unix stream socket, from a starting process to
 * the one already running. startListening binds the socket file and gives the descriptor to a
 * Listener thread, which serves one client at a time and posts each text to the message thread.
 * sendToRunningInstance connects from the other process, writes its bytes and closes; that close
 * marks the end of the message, since no length or terminator is sent. Both sides derive the path
 * from the same name and folder, so these must match.
 */
#include "app/SingleInstanceChannel.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr size_t maxMessageBytes = 65536;
constexpr int ioTimeoutMs = 2000;
constexpr int connectRetryMs = 1000;

/** A socket address for a path of any length. A path that does not fit into sun_path (a long
    HOME) is reached through a descriptor of its folder instead, which the address holds open. */
class SocketAddress
{
public:
    explicit SocketAddress (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        if (path.empty())
            return;

        // On Linux sun_path holds 108 bytes: a path of 107 goes in directly, one of 108 takes the
        // folder route. The strict comparison keeps a byte for the terminating NUL.
        if (path.size() < sizeof (address.sun_path))
        {
            set (path);
            return;
        }

        // The /proc/self/fd path resolves only while this descriptor is open, so the address must
        // outlive each bind, connect or unlink that uses it.
        folderFd = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0)
            set ("/proc/self/fd/" + std::to_string (folderFd) + "/" + file.getFileName().toStdString());
    }

    ~SocketAddress()
    {
        if (folderFd >= 0)
            ::close (folderFd);
    }

    bool isValid() const { return valid; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*> (&address); }
    socklen_t size() const { return sizeof (address); }
    const char* path() const { return address.sun_path; }

private:
    void set (const std::string& path)
    {
        if (path.size() >= sizeof (address.sun_path))
            return;

        address.sun_family = AF_UNIX;
        // The NUL is not copied: the zero-initialised address supplies it, and path() relies on
        // it.
        std::memcpy (address.sun_path, path.c_str(), path.size());
        valid = true;
    }

    sockaddr_un address {};
    int folderFd = -1;
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE (SocketAddress)
};
} // namespace

//==============================================================================
class SingleInstanceChannel::Listener final : public juce::Thread
{
public:
    Listener (int socketToUse, juce::File fileToRemove, MessageHandler handlerToUse)
        : juce::Thread ("Single instance listener"),
          socketFd (socketToUse), socketFile (std::move (fileToRemove)), handler (std::move (handlerToUse))
    {
    }

    ~Listener() override
    {
        // The thread is stopped before the descriptor is closed, so run() cannot poll a number
        // that has been reused. The shutdown wakes a waiting poll early.
        signalThreadShouldExit();
        ::shutdown (socketFd, SHUT_RDWR);
        stopThread (3000);
        ::close (socketFd);
        // Not File::deleteFile: the framework takes a socket for a folder and tries rmdir.
        ::unlink (socketFile.getFullPathName().toRawUTF8());
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd pfd { socketFd, POLLIN, 0 };
            // The 200 ms limit lets an idle thread notice the exit flag.
            if (::poll (&pfd, 1, 200) <= 0)
                continue;

            const auto client = ::accept (socketFd, nullptr, nullptr);
            if (client < 0)
                continue;

            auto message = readMessage (client);
            ::close (client);

            // The handler is copied into the callback because this Listener may be gone by the
            // time the message thread runs it.
            juce::MessageManager::callAsync ([h = handler, message]
            {
                if (h != nullptr)
                    h (message);
            });
        }
    }

private:
    static juce::String readMessage (int client)
    {
        juce::MemoryBlock data;
        char buffer[4096];

        // The size is checked before each read, so the block can reach 65535 + 4096 = 69631 bytes;
        // the return below cuts it to 65536.
        while (data.getSize() < maxMessageBytes)
        {
            pollfd pfd { client, POLLIN, 0 };
            // The timeout applies to each wait, not to the whole message.
            if (::poll (&pfd, 1, ioTimeoutMs) <= 0)
                break;

            const auto n = ::read (client, buffer, sizeof (buffer));
            if (n <= 0)
                break;

            data.append (buffer, static_cast<size_t> (n));
        }

        return juce::String::fromUTF8 (static_cast<const char*> (data.getData()),
                                       static_cast<int> (juce::jmin (data.getSize(), maxMessageBytes)));
    }

    int socketFd;
    juce::File socketFile;
    MessageHandler handler;
};

//==============================================================================
SingleInstanceChannel::SingleInstanceChannel (const juce::String& applicationName, juce::File folderToUse)
    : name (applicationName), folder (std::move (folderToUse))
{
}

// Defined here because the unique_ptr needs the complete Listener type to delete it.
SingleInstanceChannel::~SingleInstanceChannel() = default;

juce::File SingleInstanceChannel::getSocketFile() const
{
    // An empty file makes SocketAddress invalid, so listening and sending both return false.
    if (folder == juce::File())
        return {};

    return folder.getChildFile (juce::File::createLegalFileName (name) + ".socket");
}

bool SingleInstanceChannel::startListening (MessageHandler handler)
{
    const auto file = getSocketFile();
    const SocketAddress address (file);
    if (! address.isValid())
        return false;

    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;

    // The socket file takes this mode when it is bound: only this user may send to it.
    ::fchmod (fd, 0600);

    // We hold the single-instance lock, so any socket left here belongs to a run that died.
    ::unlink (address.path());

    if (::bind (fd, address.get(), address.size()) != 0 || ::listen (fd, 4) != 0)
    {
        ::close (fd);
        return false;
    }

    // From here the Listener owns the descriptor and closes it.
    listener = std::make_unique<Listener> (fd, file, std::move (handler));
    listener->startThread();
    return true;
}

bool SingleInstanceChannel::sendToRunningInstance (const juce::String& message) const
{
    const SocketAddress address (getSocketFile());
    if (! address.isValid())
        return false;

    // The running instance takes its lock a moment before it listens: a start in between waits.
    auto fd = -1;
    // Tries at 0, 20, ... 1000 ms: 51 attempts with 50 sleeps, each on a new socket.
    for (auto waited = 0;; waited += 20)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;

        if (::connect (fd, address.get(), address.size()) == 0)
            break;

        // Saved first, as close may overwrite errno.
        const auto error = errno;
        ::close (fd);

        if ((error != ENOENT && error != ECONNREFUSED) || waited >= connectRetryMs)
            return false;

        juce::Thread::sleep (20);
    }

    const auto bytes = message.toStdString();
    size_t written = 0;

    while (written < bytes.size())
    {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // reader into an error instead of a fatal SIGPIPE.
        const auto n = ::send (fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        written += static_cast<size_t> (n);
    }

    ::close (fd);
    // True means the socket accepted every byte, not that the handler has run.
    return written == bytes.size();
}
