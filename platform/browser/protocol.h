// The channel protocol between the UI process and the web-process extension.
// Frames are a length and a marker word, then the message's fields in the byte
// order of the machine (both ends run on it); both ends share this codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::browser::wire {

// One protocol version; the extension refuses to start with another one.
inline constexpr uint32_t kProtocolVersion = 1;
// Largest frame either end accepts: recordsets rendered as JSON can be tens of MB.
inline constexpr uint32_t kMaxFrameBytes = 256u * 1024u * 1024u;
// Most values one message carries (a script call has at most this many arguments).
// Each value decodes to an object several times the size of its smallest encoding, so
// this, not the frame's size, bounds what a frame decodes to: its own bytes and this
// many values at most. Values do not nest.
inline constexpr uint32_t kMaxValues = 65536;
// Name of the user message that hands the channel's socket to the UI process, with the
// channel's token (a secret of the process).
inline constexpr const char* kChannelMessageName = "halvane.channel";
// Name of the user message a page of the process sends its view, with the token of the
// process's channel: the engine delivers it to that page's view only, so it tells the UI
// which channel serves the page, and no other process can say so.
inline constexpr const char* kPageMessageName = "halvane.page";
// The host's own script world, which pages cannot see, and the global the extension
// sets there in every main frame: the id of the frame's page (a number).
inline constexpr const char* kHostWorldName = "halvane.host";
inline constexpr const char* kHostPageGlobal = "hostPage";

enum class Kind : uint8_t {
    // web -> UI
    Call = 2,         // window.external.<name>(args) from page; handle: the page's document
                      // number; detail: that document's URL
    HostGet = 3,      // read member <name> of host object <handle>
    HostPut = 4,      // write member <name> of host object <handle> = args[0]
    HostCall = 5,     // call member <name> ("" = default member) of host object <handle>
    HostRelease = 6,  // the page dropped <error> deliveries of host object <handle>
    FrameLoaded = 7,  // a frame (not the main frame) of page finished loading its document
    Ping = 8,         // answered at once with an empty Result: the channel's own round trip
    // UI -> web
    Exec = 20,        // evaluate script <name> in the main frame of page
    ObjGet = 21,      // read member <name> of page object <handle>
    ObjPut = 22,      // write member <name> of page object <handle> = args[0]
    ObjCall = 23,     // call method <name> of page object <handle> ("" = call it as a function)
    ObjRelease = 24,  // the host no longer holds page object <handle>
    ObjText = 25,     // String(page object <handle>)
    ObjValue = 26,    // the primitive value of page object <handle> (ToPrimitive, as v + '' takes it)
    CallWaits = 27,   // the host's answer to call <seq> waits on the loop: keep the page live meanwhile
    // both directions
    Result = 40,      // answer to the request numbered <seq>: error 0 and args[0], or error + description in name
};

// Tags of one value inside the argument list.
enum class Tag : uint8_t {
    Undefined = 'u',
    Null = 'n',
    Bool = 'b',
    Int = 'i',
    Double = 'd',
    String = 's',
    Date = 'D',        // milliseconds since the epoch (JS time value)
    PageObject = 'p',  // (handle, callable) into the extension's object table
    HostObject = 'h',  // handle into the UI process's table of host objects
    Method = 'm',      // HostGet answer: the member is a method, call it instead
};

// One value of an argument list; which fields count depends on the tag.
struct WireValue {
    Tag tag = Tag::Undefined;
    bool flag = false;    // Bool; PageObject: callable
    int32_t integer = 0;  // Int
    double number = 0;    // Double; Date
    uint64_t handle = 0;  // PageObject, HostObject
    std::string text;     // String: bytes, U+0000 included
};

WireValue makeUndefined();
WireValue makeNull();
WireValue makeBool(bool v);
WireValue makeInt(int32_t v);
WireValue makeDouble(double v);
WireValue makeString(std::string_view v);
WireValue makeDate(double ms);
WireValue makePageObject(uint64_t handle, bool callable);
WireValue makeHostObject(uint64_t handle);
WireValue makeMethodMark();

// A decoded message.
struct Message {
    Kind kind = Kind::Result;
    uint32_t seq = 0;
    uint64_t page = 0;
    uint64_t handle = 0;
    std::string name;
    std::string detail;
    int32_t error = 0;
    std::vector<WireValue> args;

    size_t argCount() const { return args.size(); }
};

// Serialises a message into a complete frame (header + payload). Name and detail
// travel as UTF-8 text: invalid bytes and NULs are replaced.
std::string encode(Kind kind, uint32_t seq, uint64_t page, uint64_t handle, std::string_view name,
                   int32_t error, const std::vector<WireValue>& args = {}, std::string_view detail = {});

// Accumulates bytes from a stream and cuts them into messages.
class FrameReader {
public:
    void append(const char* data, size_t n) { buffer_.append(data, n); }
    // Bytes still needed before the next frame is complete (0 when one is).
    size_t missing() const;
    // Takes the next complete frame. Returns nullopt when none is complete; sets
    // `corrupt` when the stream cannot be a frame sequence or a frame is not a
    // message (the channel must close). Memory for the message may run out
    // (std::bad_alloc); the stream then cannot go on either.
    std::optional<Message> next(bool& corrupt);

private:
    std::string buffer_;
    size_t start_ = 0;
};

}  // namespace platform::browser::wire
