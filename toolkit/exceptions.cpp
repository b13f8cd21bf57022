#include "toolkit/exceptions.h"

#include <utility>

namespace cairn {

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string text;
  const std::string_view* next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      char kind = pattern[i + 1];
      if (kind == '%') {
        text += '%';
        ++i;
        continue;
      }
      if ((kind == 's' || kind == 'd' || kind == 'u') && next != args.end()) {
        text += *next++;
        ++i;
        continue;
      }
    }
    text += c;
  }
  return text;
}

void DatabaseError(std::string message) {
  throw EDatabaseError(std::move(message));
}

void DatabaseError(std::string_view pattern, std::initializer_list<std::string_view> args) {
  throw EDatabaseError(FormatText(pattern, args));
}

void Abort() {
  throw EAbort();
}

}  // namespace cairn
