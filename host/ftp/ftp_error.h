// The failures of the FTP client. An FtpError means the link or the protocol failed and
// the session cannot go on; an FtpRefusal is a server's refusal on a link that still
// works, so the session can still be ended as usual.
#pragma once

#include <stdexcept>

namespace halvane {

class FtpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FtpRefusal : public FtpError {
public:
    using FtpError::FtpError;
};

}  // namespace halvane
