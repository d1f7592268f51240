/*
 * Resolves a name on a detached thread that shares a Lookup with the caller through a shared_ptr.
 * The thread stores its result under the mutex, then writes one byte to a non-blocking pipe, and
 * the caller polls the pipe's read end with WaitReady. Whichever side drops the Lookup last closes
 * both ends, so a lookup that outlives its caller still has a pipe to write into.
 */
#include "host/ftp/host_lookup.h"

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/ftp/ftp_error.h"

namespace halvane {

namespace {

// Shared by the caller and the lookup thread, so either may be the last to leave.
struct Lookup {
    Lookup() {
        // O_NONBLOCK keeps the thread's single write from blocking, and O_CLOEXEC keeps both ends
        // out of child processes.
        if (::pipe2(done, O_CLOEXEC | O_NONBLOCK) != 0) throw FtpError("cannot start a name lookup");
    }
    ~Lookup() {
        ::close(done[0]);
        ::close(done[1]);
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    void run() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
        {
            std::lock_guard lock(mutex);
            result = rc;
            for (addrinfo* a = rc == 0 ? found : nullptr; a; a = a->ai_next) {
                sockaddr_storage address{};
                // At most sizeof(sockaddr_storage) bytes are copied, and the rest stays zeroed.
                std::memcpy(&address, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof address));
                addresses.push_back(address);
            }
        }
        if (rc == 0) ::freeaddrinfo(found);
        // The byte is written after the lock is released, so once the caller sees it, result and
        // addresses are complete.
        const char byte = 1;
        (void)!::write(done[1], &byte, 1);
    }

    int done[2] = {-1, -1};  // the thread writes a byte when it is over
    std::string host, port;
    std::mutex mutex;
    int result = 0;
    std::vector<sockaddr_storage> addresses;
};

}  // namespace

std::vector<sockaddr_storage> LookUpHost(const std::string& host, const std::string& port, Deadline deadline,
                                         const WaitHooks& hooks) {
    auto lookup = std::make_shared<Lookup>();
    lookup->host = host;
    lookup->port = port;
    try {
        // The thread holds its own copy of the shared_ptr, so the Lookup lives on if the caller
        // gives up at its deadline.
        std::thread([lookup] { lookup->run(); }).detach();
    } catch (const std::system_error& e) {
        throw FtpError(std::string("cannot start a name lookup: ") + e.what());
    }
    pollfd done{lookup->done[0], POLLIN, 0};
    if (!WaitReady({&done, 1}, deadline, hooks)) throw FtpError("no answer in time from the name lookup of " + host);
    std::lock_guard lock(lookup->mutex);
    // A result of 0 with no addresses still fails, as "no address".
    if (lookup->result != 0) throw FtpError("cannot resolve " + host + ": " + ::gai_strerror(lookup->result));
    if (lookup->addresses.empty()) throw FtpError("no address for " + host);
    return lookup->addresses;
}

}  // namespace halvane
