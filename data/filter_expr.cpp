// The table filter's expression: <field> = <whole number> or <field> = '<text>'.
#include "data/filter_expr.h"

#include <charconv>
#include <stdexcept>

#include "platform/quoted.h"

namespace pmx::data {

namespace {

// Turns a filter text into a field name and one constant, either a text or a whole number. Parse
// splits the expression, checks the name and lets the constant's first character choose the form.
// Malformed input ends in BadFilter, which throws, so no half-filled result is returned.
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

[[noreturn]] void BadFilter(const std::string& expression, const std::string& why) {
  throw std::invalid_argument("filter expression " + platform::Quoted(expression) + " " + why +
                              " (expected <field> = <whole number> or <field> = '<text>')");
}

}  // namespace

FilterExpr FilterExpr::Parse(const std::string& expression) {
  // The first " = " separates, so a quoted text may contain another one.
  const std::size_t eq = expression.find(" = ");
  if (eq == std::string::npos) BadFilter(expression, "has no \" = \"");
  FilterExpr f;
  f.field = expression.substr(0, eq);
  if (f.field.empty()) BadFilter(expression, "names no field");
  for (char c : f.field) {
    if (!IsNameChar(c)) BadFilter(expression, "has a field name that is not a plain name");
  }
  const std::string constant = expression.substr(eq + 3);
  if (constant.empty()) BadFilter(expression, "has no value");

  if (constant[0] == '\'') {
    f.isText = true;
    std::size_t pos = 1;
    for (;;) {
      if (pos >= constant.size()) BadFilter(expression, "has an unterminated quoted text");
      const char c = constant[pos];
      if (c == '\'') {
        // A doubled quote stands for one: 'it''s' yields it's, with pos going from 3 to 5, and the
        // quote at 6, being the last character, ends the text.
        if (pos + 1 < constant.size() && constant[pos + 1] == '\'') {
          f.text += '\'';
          pos += 2;
          continue;
        }
        if (pos + 1 != constant.size()) BadFilter(expression, "has text after the closing quote");
        break;
      }
      f.text += c;
      ++pos;
    }
    return f;
  }

  const char* first = constant.data();
  const char* last = first + constant.size();
  // Only a minus sign is skipped; "+5" fails the digit test below, and a lone "-" has no digits
  // left.
  const char* digitsStart = (*first == '-') ? first + 1 : first;
  if (digitsStart == last) BadFilter(expression, "has a value that is not a whole number");
  for (const char* p = digitsStart; p != last; ++p) {
    if (*p < '0' || *p > '9')
      BadFilter(expression, "has a value that is neither a whole number nor a quoted text");
  }
  const auto [end, ec] = std::from_chars(first, last, f.number);
  // The digits are already verified, so what can still fail here is a number too large for
  // f.number.
  if (ec != std::errc{} || end != last) BadFilter(expression, "has a whole number out of range");
  return f;
}

}  // namespace pmx::data
