/*
 * Drives an FTP conversation over one control link. open connects and logs in, command writes one
 * line, and readReply builds a whole reply, possibly multi-line, from lines that readLine cuts out
 * of pending_. A transfer runs in a fixed order: prepareData sets up the data end (a PORT/EPRT
 * listener or a PASV/EPSV connection) before startTransfer sends STOR or RETR. openData then takes
 * the data connection, the bytes move in kBlockSize blocks reported to the observer, and
 * finishTransfer reads the final reply. ended_ carries a final reply that openData read early over
 * to finishTransfer, and pending_ keeps control bytes between reads.
 */
#include "host/ftp/ftp_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace halvane {

namespace {

// readLine fails once more than this many bytes are buffered without a line end.
constexpr size_t kMaxLine = 8192;
// Continuation lines allowed after the first line of a multi-line reply before readReply gives up.
constexpr int kMaxReplyLines = 1000;

bool isCode(std::string_view line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]));
}

FtpRefusal refused(std::string_view what, const FtpReply& reply) {
    return FtpRefusal(std::string(what) + " refused: " + reply.text);
}

// The numbers of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply: the port.
uint16_t pasvPort(const std::string& text) {
    // Digits are searched from index 4 to skip the reply code. Six comma-separated numbers of 0 to
    // 255 must follow, and the last two make the port: (192,168,1,2,19,137) gives 19*256+137 =
    // 5001.
    size_t at = text.find_first_of("0123456789", 4);
    int32_t n[6];
    for (int i = 0; i < 6; ++i) {
        if (at == std::string::npos) throw FtpError("bad passive reply: " + text);
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), n[i]);
        if (ec != std::errc() || n[i] < 0 || n[i] > 255) throw FtpError("bad passive reply: " + text);
        at = static_cast<size_t>(end - text.data());
        if (i < 5) {
            if (at >= text.size() || text[at] != ',') throw FtpError("bad passive reply: " + text);
            ++at;
        }
    }
    return static_cast<uint16_t>(n[4] * 256 + n[5]);
}

// "229 Entering Extended Passive Mode (|||port|)".
uint16_t epsvPort(const std::string& text) {
    // The port must follow "(|||" directly, lie between 1 and 65535 and end in '|': "(|||6446|)"
    // gives 6446, and anything else throws.
    size_t open = text.find("(|||");
    int32_t port = 0;
    if (open != std::string::npos) {
        auto [end, ec] = std::from_chars(text.data() + open + 4, text.data() + text.size(), port);
        if (ec == std::errc() && *end == '|' && port > 0 && port < 65536) return static_cast<uint16_t>(port);
    }
    throw FtpError("bad extended passive reply: " + text);
}

// Writes the port in network byte order into the IPv6 or IPv4 form, chosen by ss_family.
void setPort(sockaddr_storage& a, uint16_t port) {
    if (a.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(a).sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in&>(a).sin_port = htons(port);
}

}  // namespace

FtpSession::FtpSession(const FtpSettings& settings, WaitHooks hooks)
    : settings_(settings), hooks_(std::move(hooks)) {}

void FtpSession::open() {
    // pending_ is cleared after connecting, so bytes left from an earlier connection cannot be
    // taken as this server's greeting.
    control_ = FtpLink::connect(settings_.host, settings_.port, DeadlineIn(settings_.connectTimeoutMs), hooks_);
    pending_.clear();
    FtpReply greeting = readReply();
    while (greeting.code / 100 == 1) greeting = readReply();  // 120: ready in a moment
    // Only 220 is accepted, after any number of 1xx preliminaries.
    if (greeting.code != 220) throw refused("connection", greeting);
    FtpReply user = command("USER", settings_.user);
    // 331 asks for the password, which must then get 230 or 202. A 230 straight after USER needs
    // no password, and anything else is a refused login.
    if (user.code == 331) {
        FtpReply pass = command("PASS", settings_.password);
        if (pass.code != 230 && pass.code != 202) throw refused("login", pass);
    } else if (user.code != 230) {
        throw refused("login", user);
    }
    FtpReply type = command("TYPE", "I");
    if (type.code != 200) throw refused("TYPE I", type);
    // The SYST reply is read so the next command gets its own reply, but it is not checked.
    command("SYST");
}

std::string FtpSession::readLine(Deadline deadline) {
    for (;;) {
        // A complete line is served from pending_ first. Only one '\r' before the '\n' is dropped,
        // and the rest stays buffered for the next call.
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // With no line end in the buffer, more than kMaxLine bytes fail the reply.
        if (pending_.size() > kMaxLine) throw FtpError("reply line too long");
        char buffer[4096];
        size_t n = control_.receive(buffer, sizeof buffer, deadline, hooks_);
        // A control link closed in mid-reply is an error, never an empty line.
        if (n == 0) throw FtpError("the server closed the connection");
        pending_.append(buffer, n);
    }
}

FtpReply FtpSession::readReply() {
    // The whole reply, every line of it, within the time-out: a server that drips it
    // byte by byte or line by line must not hold the program for hours.
    const Deadline deadline = DeadlineIn(settings_.replyTimeoutMs);
    std::string line = readLine(deadline);
    if (!isCode(line)) throw FtpError("not an FTP reply: " + line);
    FtpReply reply;
    // The code comes from the three digits isCode checked, so "220 ready" gives 220.
    std::from_chars(line.data(), line.data() + 3, reply.code);
    reply.text = line;
    if (line.size() > 3 && line[3] == '-') {
        // A multi-line reply ends at a line that starts with the same code and a blank.
        const std::string last = line.substr(0, 3) + " ";
        // Lines are read until one begins with the same code and a blank, so "    230 x" and
        // "230-x" do not end a 230 reply. Every line shares the single deadline above.
        for (int lines = 1;; ++lines) {
            if (lines > kMaxReplyLines) throw FtpError("reply too long");
            line = readLine(deadline);
            reply.text += "\n" + line;
            if (line.compare(0, 4, last) == 0) break;
        }
    }
    return reply;
}

FtpReply FtpSession::command(std::string_view verb, std::string_view argument) {
    std::string line(verb);
    if (!argument.empty()) line += " " + std::string(argument);
    // A name holding a line end would smuggle in a command of its own.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw FtpError("a name holds a line end or NUL");
    // The send gets a fresh reply time-out, and the reply gets its own in readReply. Only the next
    // reply is read, so for STOR or RETR it is the preliminary 1xx one.
    control_.sendAll(line + "\r\n", DeadlineIn(settings_.replyTimeoutMs), hooks_);
    return readReply();
}

int64_t FtpSession::size(std::string_view name) {
    FtpReply reply = command("SIZE", name);
    if (reply.code != 213) return -1;
    int64_t value = -1;
    const char* begin = reply.text.data() + 4;
    const char* end = reply.text.data() + reply.text.size();
    // The number starts after "213 ". A reply of four characters or fewer, or no digits there,
    // gives -1, and from_chars stops at the first non-digit.
    if (reply.text.size() <= 4 || std::from_chars(begin, end, value).ec != std::errc()) return -1;
    return value;
}

FtpLink FtpSession::prepareData() {
    // The family of the control link's local address chooses EPSV/EPRT for IPv6 and PASV/PORT for
    // IPv4.
    const bool v6 = control_.localAddress().ss_family == AF_INET6;
    if (settings_.passive) {
        FtpReply reply = v6 ? command("EPSV") : command("PASV");
        if (reply.code != (v6 ? 229 : 227)) throw refused("passive mode", reply);
        // Only the port is taken: the data goes to the server we talk to, whatever
        // address the reply names.
        sockaddr_storage address = control_.peerAddress();
        setPort(address, v6 ? epsvPort(reply.text) : pasvPort(reply.text));
        return FtpLink::connect(address, DeadlineIn(settings_.connectTimeoutMs), hooks_);
    }
    // Active mode: a listener on the control link's local address, whose port the server must be
    // told before the transfer command is sent.
    FtpLink listening = FtpLink::listenBeside(control_);
    sockaddr_storage local = listening.localAddress();
    const uint16_t port = portOf(local);
    FtpReply reply;
    if (v6) {
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(local).sin6_addr, text, sizeof text);
        reply = command("EPRT", "|2|" + std::string(text) + "|" + std::to_string(port) + "|");
    } else {
        const auto* ip = reinterpret_cast<const unsigned char*>(&reinterpret_cast<sockaddr_in&>(local).sin_addr);
        // The port goes as two bytes, so 5001 is sent as 19,137.
        reply = command("PORT", std::to_string(ip[0]) + "," + std::to_string(ip[1]) + "," + std::to_string(ip[2]) +
                                    "," + std::to_string(ip[3]) + "," + std::to_string(port / 256) + "," +
                                    std::to_string(port % 256));
    }
    if (reply.code != 200) throw refused("data port", reply);
    return listening;
}

FtpLink FtpSession::openData(FtpLink prepared, std::string_view verb) {
    // In passive mode prepareData has already made the connection.
    if (settings_.passive) return prepared;
    // One deadline covers the whole wait, however many preliminary replies arrive.
    const Deadline deadline = DeadlineIn(settings_.replyTimeoutMs);
    for (;;) {
        // A server that cannot connect says so on the control link (425): that ends
        // the wait at once.
        if (pending_.find('\n') == std::string::npos) {
            FtpLink data = prepared.accept(control_.peerAddress(), control_, deadline, hooks_);
            if (data.isOpen()) return data;
        }
        FtpReply reply = readReply();
        // Another preliminary reply, so the wait for the connection goes on.
        if (reply.code / 100 == 1) continue;
        if (reply.code >= 400) throw refused(verb, reply);
        // A quick server may have sent everything before we took its connection,
        // which then waits to be accepted.
        ended_ = std::move(reply);
        // Passing a closed link as the watched one polls only the listener, for what is left of
        // the same deadline.
        return prepared.accept(control_.peerAddress(), FtpLink(), deadline, hooks_);
    }
}

void FtpSession::startTransfer(std::string_view verb, std::string_view name) {
    // A final reply kept from an earlier transfer must not stand in for this one's.
    ended_.reset();
    FtpReply reply = command(verb, name);
    if (reply.code / 100 != 1) throw refused(verb, reply);
}

void FtpSession::finishTransfer() {
    // The early final reply, if there is one, is taken and cleared; otherwise the next reply is
    // read.
    const FtpReply reply = ended_ ? *std::exchange(ended_, std::nullopt) : readReply();
    if (reply.code != 226 && reply.code != 250) throw refused("transfer", reply);
}

namespace {

// workEnd follows workBegin on every path.
class WorkScope {
public:
    // Built only after the data connection is open, so a failure before then calls neither
    // workBegin nor workEnd.
    WorkScope(TransferObserver& observer, bool reading, int64_t expected) : observer_(observer) {
        observer_.workBegin(reading, expected);
    }
    ~WorkScope() { observer_.workEnd(); }

private:
    TransferObserver& observer_;
};

}  // namespace

void FtpSession::store(std::string_view name, std::string_view data, TransferObserver& observer) {
    FtpLink prepared = prepareData();
    startTransfer("STOR", name);
    {
        // The inner block closes the data link and ends the observer's work before the final reply
        // is awaited.
        FtpLink link = openData(std::move(prepared), "STOR");
        WorkScope scope(observer, false, static_cast<int64_t>(data.size()));
        size_t sent = 0;
        while (sent < data.size()) {
            // Each block gets its own deadline. 150000 bytes go as 65536, 65536 and 18928, and are
            // reported as 65536, 131072 and 150000.
            const size_t n = std::min(kBlockSize, data.size() - sent);
            link.sendAll(data.substr(sent, n), DeadlineIn(settings_.replyTimeoutMs), hooks_);
            sent += n;
            observer.work(static_cast<int64_t>(sent));
        }
        // The half-close lets the server see the upload end; the link itself closes at the end of
        // the block, before finishTransfer.
        link.shutdownSend();
    }
    finishTransfer();
}

std::string FtpSession::retrieve(std::string_view name, int64_t announced, TransferObserver& observer) {
    FtpLink prepared = prepareData();
    startTransfer("RETR", name);
    std::string data;
    // The announced size comes from the server: reserve it only within reason.
    data.reserve(static_cast<size_t>(std::clamp<int64_t>(announced, 0, int64_t{64} << 20)));
    // A server that keeps sending must not take all memory; a size no file can have
    // must not wrap the limit round.
    const int64_t margin = static_cast<int64_t>(kBlockSize);
    // For announced 1000 the limit is 66536. For INT64_MAX the clamp first takes off two blocks,
    // so limit + 1 below cannot overflow. A -1 from size() gives 65536.
    const int64_t limit =
        std::clamp<int64_t>(announced, 0, std::numeric_limits<int64_t>::max() - 2 * margin) + margin;
    {
        FtpLink link = openData(std::move(prepared), "RETR");
        // The expected size passed is 0, because the transfer itself carries no size here.
        WorkScope scope(observer, true, 0);
        std::string block(kBlockSize, '\0');
        for (bool ended = false; !ended;) {
            // One byte past the limit tells enough.
            const size_t room = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(block.size()), limit + 1 - static_cast<int64_t>(data.size())));
            const size_t got = receiveBlock(link, block.data(), room, ended);
            if (static_cast<int64_t>(data.size() + got) > limit)
                throw FtpError("the server sent more than the " + std::to_string(announced) + " bytes it announced");
            // Zero bytes come only when the server closed before any byte of this block arrived.
            if (got == 0) break;
            data.append(block.data(), got);
            observer.work(static_cast<int64_t>(data.size()));
        }
    }
    finishTransfer();
    return data;
}

size_t FtpSession::receiveBlock(FtpLink& link, char* to, size_t size, bool& ended) {
    // One deadline for the whole block, so a server that drips bytes cannot stretch a block past
    // the reply time-out. The loop ends short only when the other side closes.
    const Deadline deadline = DeadlineIn(settings_.replyTimeoutMs);
    size_t got = 0;
    while (got < size) {
        const size_t n = link.receive(to + got, size - got, deadline, hooks_);
        if (n == 0) {
            ended = true;
            break;
        }
        got += n;
    }
    return got;
}

void FtpSession::close() {
    // Does nothing on a link that is not open, so a second close sends no QUIT.
    if (!control_.isOpen()) return;
    try {
        // A failed QUIT still lets the link be closed.
        command("QUIT");
    } catch (const FtpError&) {
    }
    control_.close();
}

}  // namespace halvane
