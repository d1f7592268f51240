// The page a polling action works on: element values read by id, and script run in it.
// The browser layer adapts a window's page to this; tests use a map and a call log.
#pragma once

#include <string>
#include <string_view>

namespace halvane {

class PollingPage {
 public:
  virtual ~PollingPage() = default;
  // The element's value; throws when the page has no document or no such element.
  virtual std::string GetElementValue(std::string_view id) = 0;
  // Runs JavaScript in the page; throws on a script error.
  virtual void ExecScript(const std::string& code) = 0;
  // True while the page shows the document the action began to read (reading its elements
  // lets the page run, and it may move on to another document meanwhile).
  virtual bool ShowsSameDocument() = 0;
};

}  // namespace halvane
