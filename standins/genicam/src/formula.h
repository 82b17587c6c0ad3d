// GenICam formulas (SwissKnife, Converter): parsed once, evaluated with integer or
// floating-point semantics.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace genicam_standin {

// A value while a formula runs: integer formulas keep int64, float formulas double.
struct Number {
  bool isFloat = false;
  int64_t i = 0;
  double f = 0;
  static Number Int(int64_t v) { return {false, v, static_cast<double>(v)}; }
  static Number Float(double v) { return {true, 0, v}; }
  int64_t asInt() const;
  double asFloat() const { return isFloat ? f : static_cast<double>(i); }
};

// Saturating conversion: NaN gives 0, values beyond int64 the nearest end.
int64_t DoubleToInt(double v);
// Whether v is an int64 value's range (NaN is not).
bool FitsInt64(double v);

// What an integer sum, difference, product, power, quotient or negation
// beyond int64 gives, and a float taken as an integer there: the wrapped
// value (plain evaluation), the nearest limit (ranges), or std::overflow_error
// (a value to be written, which nothing may hold changed).
enum class IntOverflow { Wrap, Saturate, Refuse };

// A formula is kept as a flat program for a value stack, in the order a
// left-to-right walk of its tree would evaluate it: a chain of 100,000 terms
// neither parses, evaluates nor is destroyed by recursion.
class Formula {
public:
  struct Program;
  // Throws std::invalid_argument with the reason for a formula that does not parse or
  // names a variable outside `variables`.
  static Formula Parse(const std::string& text, const std::vector<std::string>& variables);
  // `variable(i)` reads variable i, only when the formula needs it.
  Number Evaluate(bool integer, const std::function<Number(size_t)>& variable,
                  IntOverflow overflow = IntOverflow::Wrap) const;
  const std::string& Text() const { return text_; }

private:
  std::string text_;
  std::shared_ptr<const Program> program_;
};

}  // namespace genicam_standin
