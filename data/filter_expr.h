// The table filter's expression.
#pragma once

#include <cstdint>
#include <string>

namespace pmx::data {

// Filter expression: <field> " = " <whole number> | <field> " = " '<text with '' for '>
// The field name is letters, digits and underscores; the number an optional '-' and digits.
struct FilterExpr {
  std::string field;
  bool isText = false;
  std::int64_t number = 0;
  std::string text;
  // Throws std::invalid_argument naming the expression when it is not of this form.
  static FilterExpr Parse(const std::string& expression);
};

}  // namespace pmx::data
