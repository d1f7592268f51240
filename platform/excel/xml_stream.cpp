/*
 * Wraps an expat parser and passes each element start, end and text to an XmlHandler, together
 * with the path of local names from the root. Callbacks run inside expat's C code. So a handler
 * exception, a DOCTYPE, or nesting past kMaxDepth only sets failed_ and stops the parser, and
 * parse() then throws kCannotOpen. Callers feed chunks with feed() and end with finish(). Once a
 * failure has happened, every later call throws.
 */
#include "platform/excel/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <exception>

#include "platform/excel/workbook.h"

namespace platform::excel {

// Drops any namespace prefix, so "x:row" gives "row".
std::string_view localName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Finds an attribute by local name, among prefixed names only or unprefixed names only. Names and
// values alternate in the array, which ends at a null name.
const char* attribute(const char** attributes, std::string_view name, bool prefixed) {
  for (const char** a = attributes; a && a[0]; a += 2) {
    const std::string_view full(a[0]);
    if ((full.find(':') != std::string_view::npos) == prefixed && localName(full) == name) return a[1];
  }
  return nullptr;
}

XmlStream::XmlStream(XmlHandler& handler) : handler_(handler), parser_(XML_ParserCreate(nullptr)) {
  if (!parser_) throw WorkbookError(kCannotOpen);
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, onStart, onEnd);
  XML_SetCharacterDataHandler(parser_, onText);
  // Refusing any DOCTYPE means no document can declare entities.
  XML_SetStartDoctypeDeclHandler(parser_, onDoctype);
}

XmlStream::~XmlStream() { XML_ParserFree(parser_); }

void XmlStream::stop() {
  failed_ = true;
  // XML_FALSE stops the parser for good, with no resuming.
  XML_StopParser(parser_, XML_FALSE);
}

// Handler exceptions must not cross expat's C frames: they stop the parser instead, and
// feed() reports them.
void XmlStream::onStart(void* self, const char* name, const char** attributes) {
  auto* s = static_cast<XmlStream*>(self);
  if (s->failed_) return;
  // Every callback resets the count of bytes fed since the last callback, the count that parse()
  // checks.
  s->sinceCallback_ = 0;
  // Stops before pushing; once failed_ is set, onEnd returns early and pops nothing.
  if (s->path_.size() >= kMaxDepth) return s->stop();
  s->path_.emplace_back(localName(name));
  try {
    s->handler_.start(s->path_, attributes);
  } catch (const std::exception&) {
    s->stop();
  }
}

void XmlStream::onEnd(void* self, const char*) {
  auto* s = static_cast<XmlStream*>(self);
  if (s->failed_) return;
  s->sinceCallback_ = 0;
  try {
    s->handler_.end(s->path_);
  } catch (const std::exception&) {
    s->stop();
  }
  // The pop runs even when the handler threw, so path_ stays matched to the open elements.
  s->path_.pop_back();
}

void XmlStream::onText(void* self, const char* chars, int length) {
  auto* s = static_cast<XmlStream*>(self);
  if (s->failed_) return;
  s->sinceCallback_ = 0;
  try {
    s->handler_.text(s->path_, std::string_view(chars, static_cast<size_t>(length)));
  } catch (const std::exception&) {
    s->stop();
  }
}

void XmlStream::onDoctype(void* self, const char*, const char*, const char*, int) {
  static_cast<XmlStream*>(self)->stop();
}

void XmlStream::parse(std::string_view chunk, bool last) {
  if (failed_) throw WorkbookError(kCannotOpen);
  while (!chunk.empty() || last) {
    // expat takes an int length: a large chunk goes in pieces.
    const size_t n = std::min<size_t>(chunk.size(), 1 << 20);
    // If more than kMaxToken bytes are fed with no callback in between, parsing fails.
    sinceCallback_ += n;
    // Tells expat the input has ended only on the last piece of the last call; a finish() with no
    // data sends one empty final piece.
    const bool final = last && n == chunk.size();
    if (XML_Parse(parser_, chunk.data(), static_cast<int>(n), final) != XML_STATUS_OK || failed_ ||
        sinceCallback_ > kMaxToken)
      throw WorkbookError(kCannotOpen);
    chunk.remove_prefix(n);
    if (final) break;
  }
}

void XmlStream::feed(std::string_view chunk) { parse(chunk, false); }

void XmlStream::finish() { parse({}, true); }

}  // namespace platform::excel
