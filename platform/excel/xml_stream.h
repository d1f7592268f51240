// One XML part parsed as it streams by (expat), its elements and text handed over as they
// come, so no part is ever held whole. What no OOXML part has is refused: a document type
// declaration (the road to entity expansion), nesting past kMaxDepth, and one token (a tag, a
// comment) past kMaxToken, which expat would have to hold whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct XML_ParserStruct* XML_Parser;

namespace platform::excel {

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // path: the local names (prefix dropped) from the root to this element, it included.
  // attributes: name, value, name, value, ..., null; names as written.
  virtual void start(const std::vector<std::string>& path, const char** attributes) = 0;
  virtual void end(const std::vector<std::string>& path) = 0;
  virtual void text(const std::vector<std::string>& path, std::string_view chars) = 0;
};

class XmlStream {
 public:
  static constexpr size_t kMaxDepth = 256;
  static constexpr uint64_t kMaxToken = 16 << 20;

  explicit XmlStream(XmlHandler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Throws WorkbookError on malformed XML, a refused construct, or whatever the handler threw.
  void feed(std::string_view chunk);
  void finish();

 private:
  static void onStart(void* self, const char* name, const char** attributes);
  static void onEnd(void* self, const char* name);
  static void onText(void* self, const char* chars, int length);
  static void onDoctype(void* self, const char*, const char*, const char*, int);
  void parse(std::string_view chunk, bool last);
  void stop();

  XmlHandler& handler_;
  XML_Parser parser_;
  std::vector<std::string> path_;
  uint64_t sinceCallback_ = 0;
  bool failed_ = false;
};

// The local name of an element or attribute ("x:c" -> "c").
std::string_view localName(std::string_view name);
// An attribute by local name: unprefixed ones, or when `prefixed`, prefixed ones ("r:id").
const char* attribute(const char** attributes, std::string_view name, bool prefixed = false);

}  // namespace platform::excel
