#include "formula.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace genicam_standin {

int64_t DoubleToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

bool FitsInt64(double v) { return v >= -9223372036854775808.0 && v < 9223372036854775808.0; }

int64_t Number::asInt() const { return isFloat ? DoubleToInt(f) : i; }

enum class Op {
  Const, Var, Neg, Plus, BitNot, Add, Sub, Mul, Div, Mod, Pow, Shl, Shr, Lt, Gt, Le, Ge, Eq, Ne,
  BitAnd, BitXor, BitOr, Func,
  // Control steps of the short-circuit operators and of ?: (the branch not taken is not run).
  Jump,        // continue at `arg`
  JumpIfZero,  // pop; continue at `arg` when false
  AndJump,     // false on top: replace it by 0 and continue at `arg`; else pop
  OrJump,      // true on top: replace it by 1 and continue at `arg`; else pop
  ToBool       // top becomes 1 or 0
};

enum class Fn { Sin, Cos, Tan, Asin, Acos, Atan, Abs, Exp, Ln, Lg, Sqrt, Trunc, Floor, Ceil, Round, Sgn, Neg };

namespace {

struct Step {
  Op op = Op::Const;
  Fn fn = Fn::Abs;
  bool twoArgs = false;  // ROUND with its precision
  size_t arg = 0;        // variable index or jump target
  Number value;
};

}  // namespace

struct Formula::Program {
  std::vector<Step> steps;
  size_t maxStack = 0;  // the most values on the stack at any step
};

namespace {

struct FnName {
  const char* name;
  Fn fn;
};
constexpr FnName kFunctions[] = {
    {"SIN", Fn::Sin},     {"COS", Fn::Cos},     {"TAN", Fn::Tan},     {"ASIN", Fn::Asin},   {"ACOS", Fn::Acos},
    {"ATAN", Fn::Atan},   {"ABS", Fn::Abs},     {"EXP", Fn::Exp},     {"LN", Fn::Ln},       {"LG", Fn::Lg},
    {"SQRT", Fn::Sqrt},   {"TRUNC", Fn::Trunc}, {"FLOOR", Fn::Floor}, {"CEIL", Fn::Ceil},   {"ROUND", Fn::Round},
    {"SGN", Fn::Sgn},     {"NEG", Fn::Neg}};

class Parser {
public:
  Parser(const std::string& text, const std::vector<std::string>& vars) : s_(text), vars_(vars) {}

  Formula::Program Run() {
    Conditional();
    Skip();
    if (pos_ != s_.size()) Fail("unexpected '" + s_.substr(pos_, 8) + "'");
    return std::move(program_);
  }

private:
  static constexpr int kMaxDepth = 200;

  [[noreturn]] void Fail(const std::string& why) {
    throw std::invalid_argument(why + " at position " + std::to_string(pos_));
  }
  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool Accept(const char* tok) {
    Skip();
    size_t n = std::char_traits<char>::length(tok);
    if (s_.compare(pos_, n, tok) != 0) return false;
    // Keep "<" from eating "<<", "<=", "<>", "*" from eating "**", "&" from "&&" and so on.
    if (n == 1 && pos_ + 1 < s_.size()) {
      char c = tok[0], d = s_[pos_ + 1];
      if ((c == '<' && (d == '<' || d == '=' || d == '>')) || (c == '>' && (d == '>' || d == '=')) ||
          (c == '*' && d == '*') || (c == '&' && d == '&') || (c == '|' && d == '|'))
        return false;
    }
    pos_ += n;
    return true;
  }
  struct Depth {
    explicit Depth(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxDepth) p_.Fail("formula nested too deeply");
    }
    ~Depth() { --p_.depth_; }
    Parser& p_;
  };

  // Appends a step and keeps the stack height the program reaches; returns the
  // step's index for a jump target patched later.
  size_t Emit(Op op, size_t arg = 0) {
    Step step;
    step.op = op;
    step.arg = arg;
    return Emit(step);
  }
  size_t Emit(const Step& step) {
    switch (step.op) {
      case Op::Const: case Op::Var: ++height_; break;
      case Op::Neg: case Op::Plus: case Op::BitNot: case Op::Jump: case Op::ToBool: break;
      case Op::Func: height_ -= step.twoArgs ? 1 : 0; break;
      default: --height_; break;  // binary operators, and the conditional jumps on the path that runs on
    }
    if (height_ > program_.maxStack) program_.maxStack = height_;
    program_.steps.push_back(step);
    return program_.steps.size() - 1;
  }
  void EmitValue(Number value) {
    Step step;
    step.value = value;
    Emit(step);
  }
  void PatchToHere(size_t jump) { program_.steps[jump].arg = program_.steps.size(); }

  void Conditional() {
    Depth d(*this);
    LogicalOr();
    if (!Accept("?")) return;
    const size_t toNo = Emit(Op::JumpIfZero);
    Conditional();
    if (!Accept(":")) Fail("':' expected");
    const size_t toEnd = Emit(Op::Jump);
    PatchToHere(toNo);
    --height_;  // the other branch starts without this one's value
    Conditional();
    PatchToHere(toEnd);
  }
  // a || b: b runs only when a is false; both ends leave 1 or 0.
  void LogicalOr() {
    LogicalAnd();
    while (Accept("||")) ShortCircuit(Op::OrJump, &Parser::LogicalAnd);
  }
  void LogicalAnd() {
    BitOr();
    while (Accept("&&")) ShortCircuit(Op::AndJump, &Parser::BitOr);
  }
  void ShortCircuit(Op jump, void (Parser::*operand)()) {
    const size_t skip = Emit(jump);
    (this->*operand)();
    Emit(Op::ToBool);
    PatchToHere(skip);
  }
  // An operator's steps follow its operands': the left one is already emitted.
  void EmitAfter(Op op, void (Parser::*operand)()) {
    (this->*operand)();
    Emit(op);
  }
  void BitOr() {
    BitXor();
    while (Accept("|")) EmitAfter(Op::BitOr, &Parser::BitXor);
  }
  void BitXor() {
    BitAnd();
    while (Accept("^")) EmitAfter(Op::BitXor, &Parser::BitAnd);
  }
  void BitAnd() {
    Equality();
    while (Accept("&")) EmitAfter(Op::BitAnd, &Parser::Equality);
  }
  void Equality() {
    Relational();
    for (;;) {
      if (Accept("<>") || Accept("!=")) EmitAfter(Op::Ne, &Parser::Relational);
      else if (Accept("=")) EmitAfter(Op::Eq, &Parser::Relational);
      else return;
    }
  }
  void Relational() {
    Shift();
    for (;;) {
      if (Accept("<=")) EmitAfter(Op::Le, &Parser::Shift);
      else if (Accept(">=")) EmitAfter(Op::Ge, &Parser::Shift);
      else if (Accept("<")) EmitAfter(Op::Lt, &Parser::Shift);
      else if (Accept(">")) EmitAfter(Op::Gt, &Parser::Shift);
      else return;
    }
  }
  void Shift() {
    Additive();
    for (;;) {
      if (Accept("<<")) EmitAfter(Op::Shl, &Parser::Additive);
      else if (Accept(">>")) EmitAfter(Op::Shr, &Parser::Additive);
      else return;
    }
  }
  void Additive() {
    Multiplicative();
    for (;;) {
      if (Accept("+")) EmitAfter(Op::Add, &Parser::Multiplicative);
      else if (Accept("-")) EmitAfter(Op::Sub, &Parser::Multiplicative);
      else return;
    }
  }
  void Multiplicative() {
    Unary();
    for (;;) {
      if (Accept("*")) EmitAfter(Op::Mul, &Parser::Unary);
      else if (Accept("/")) EmitAfter(Op::Div, &Parser::Unary);
      else if (Accept("%")) EmitAfter(Op::Mod, &Parser::Unary);
      else return;
    }
  }
  void Unary() {
    Depth d(*this);
    if (Accept("-")) return EmitAfter(Op::Neg, &Parser::Unary);
    if (Accept("+")) return EmitAfter(Op::Plus, &Parser::Unary);
    if (Accept("~")) return EmitAfter(Op::BitNot, &Parser::Unary);
    Power();
  }
  void Power() {
    Primary();
    if (Accept("**")) EmitAfter(Op::Pow, &Parser::Unary);  // right-associative
  }
  void Primary() {
    Skip();
    if (pos_ >= s_.size()) Fail("operand expected");
    char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      Conditional();
      if (!Accept(")")) Fail("')' expected");
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return EmitValue(NumberLiteral());
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = pos_;
      while (pos_ < s_.size() &&
             (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' || s_[pos_] == '.'))
        ++pos_;
      std::string name = s_.substr(start, pos_ - start);
      for (size_t i = 0; i < vars_.size(); ++i) {
        if (vars_[i] == name) {
          Emit(Op::Var, i);
          return;
        }
      }
      Skip();
      if (pos_ < s_.size() && s_[pos_] == '(') {
        for (const auto& f : kFunctions) {
          if (name == f.name) {
            ++pos_;
            Step call;
            call.op = Op::Func;
            call.fn = f.fn;
            Conditional();
            // ROUND(x, precision): the optional second argument counts decimals.
            if (f.fn == Fn::Round && Accept(",")) {
              Conditional();
              call.twoArgs = true;
            }
            if (!Accept(")")) Fail("')' expected after the argument of " + name);
            Emit(call);
            return;
          }
        }
        Fail("unknown function " + name);
      }
      if (name == "PI") EmitValue(Number::Float(3.14159265358979323846));
      else if (name == "E") EmitValue(Number::Float(2.71828182845904523536));
      else Fail("unknown name " + name);
      return;
    }
    Fail(std::string("unexpected '") + c + "'");
  }
  Number NumberLiteral() {
    Number value;
    const char* begin = s_.c_str() + pos_;
    char* end = nullptr;
    if (s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0) {
      errno = 0;
      unsigned long long v = std::strtoull(begin, &end, 16);
      if (end == begin + 2 || errno == ERANGE) Fail("bad hexadecimal number");
      value = Number::Int(static_cast<int64_t>(v));
    } else {
      size_t n = pos_;
      bool isFloat = false;
      while (n < s_.size() && std::isdigit(static_cast<unsigned char>(s_[n]))) ++n;
      if (n < s_.size() && (s_[n] == '.' || s_[n] == 'e' || s_[n] == 'E')) isFloat = true;
      if (isFloat) {
        double v = std::strtod(begin, &end);
        if (end == begin) Fail("bad number");
        value = Number::Float(v);
      } else {
        errno = 0;
        unsigned long long v = std::strtoull(begin, &end, 10);
        if (end == begin) Fail("bad number");
        if (errno == ERANGE || v > 9223372036854775807ull) value = Number::Float(static_cast<double>(v));
        else value = Number::Int(static_cast<int64_t>(v));
      }
    }
    pos_ = static_cast<size_t>(end - s_.c_str());
    return value;
  }

  const std::string& s_;
  const std::vector<std::string>& vars_;
  size_t pos_ = 0;
  int depth_ = 0;
  size_t height_ = 0;
  Formula::Program program_;
};

uint64_t U(int64_t v) { return static_cast<uint64_t>(v); }
int64_t S(uint64_t v) { return static_cast<int64_t>(v); }

int64_t IntPow(int64_t base, int64_t exp) {
  if (exp < 0) {
    if (base == 1) return 1;
    if (base == -1) return (exp & 1) ? -1 : 1;
    return 0;
  }
  uint64_t result = 1, b = U(base);
  for (uint64_t e = U(exp); e; e >>= 1) {
    if (e & 1) result *= b;
    b *= b;
  }
  return S(result);
}

double Apply(Fn fn, double x) {
  switch (fn) {
    case Fn::Sin: return std::sin(x);
    case Fn::Cos: return std::cos(x);
    case Fn::Tan: return std::tan(x);
    case Fn::Asin: return std::asin(x);
    case Fn::Acos: return std::acos(x);
    case Fn::Atan: return std::atan(x);
    case Fn::Abs: return std::fabs(x);
    case Fn::Exp: return std::exp(x);
    case Fn::Ln: return std::log(x);
    case Fn::Lg: return std::log10(x);
    case Fn::Sqrt: return std::sqrt(x);
    case Fn::Trunc: return std::trunc(x);
    case Fn::Floor: return std::floor(x);
    case Fn::Ceil: return std::ceil(x);
    case Fn::Round: return std::round(x);
    case Fn::Sgn: return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
    case Fn::Neg: return -x;
  }
  return x;
}

int64_t Shift(int64_t a, int64_t n, bool left) {
  if (n < 0 || n > 63) return left ? 0 : (a < 0 ? -1 : 0);
  return left ? S(U(a) << n) : (a >> n);
}

// x rounded to `precision` decimals (a negative one rounds to tens, hundreds ...).
double RoundTo(double x, double precision) {
  const double scale = std::pow(10.0, std::trunc(precision));
  const double scaled = x * scale;
  if (!std::isfinite(scaled) || scale == 0) return std::round(x);
  return std::round(scaled) / scale;
}

int64_t Saturated(bool negative) {
  return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// base to the power exp (0 or more) when int64 holds it.
bool CheckedPow(int64_t base, int64_t exp, int64_t* out) {
  int64_t result = 1, b = base;
  for (uint64_t e = U(exp); e; e >>= 1) {
    if ((e & 1) && __builtin_mul_overflow(result, b, &result)) return false;
    if (e > 1 && __builtin_mul_overflow(b, b, &b)) return false;
  }
  *out = result;
  return true;
}

// The values of a run: on the thread's stack for the usual short formula.
template <class T>
class ValueStack {
public:
  explicit ValueStack(size_t capacity) {
    if (capacity > kLocal) {
      heap_.resize(capacity);
      base_ = heap_.data();
    }
  }
  void Push(T v) { base_[size_++] = v; }
  T Pop() { return base_[--size_]; }
  T& Top() { return base_[size_ - 1]; }

private:
  static constexpr size_t kLocal = 16;
  T local_[kLocal] = {};
  std::vector<T> heap_;
  T* base_ = local_;
  size_t size_ = 0;
};

struct Evaluator {
  bool integer;
  const std::function<Number(size_t)>& variable;
  // Ranges are worked out with sums, differences and products that stop at
  // the int64 limits (a limit taken through a formula must stay a limit);
  // a value to be written refuses to leave them.
  IntOverflow overflow = IntOverflow::Wrap;

  // An integer result beyond int64 on the side its sign gives.
  int64_t Overflowed(bool negative) const {
    if (overflow == IntOverflow::Refuse) throw std::overflow_error("the result leaves the 64-bit integer range");
    return Saturated(negative);
  }
  // A float value taken as an integer.
  int64_t ToInt(double v) const {
    if (overflow == IntOverflow::Refuse && !FitsInt64(v))
      throw std::overflow_error(std::isfinite(v) ? "the result leaves the 64-bit integer range"
                                                 : "the result is not a finite number");
    return DoubleToInt(v);
  }

  int64_t Negate(int64_t x) const {
    if (overflow != IntOverflow::Wrap && x == std::numeric_limits<int64_t>::min()) return Overflowed(false);
    return S(0 - U(x));
  }

  Number Run(const Formula::Program& program) const {
    if (integer) return Number::Int(Execute<int64_t>(program));
    return Number::Float(Execute<double>(program));
  }

  // Runs the steps in order; a value's truth is its difference from 0 (NaN is true).
  template <class T>
  T Execute(const Formula::Program& program) const {
    ValueStack<T> stack(program.maxStack);
    const std::vector<Step>& steps = program.steps;
    size_t pc = 0;
    while (pc < steps.size()) {
      const Step& s = steps[pc++];
      switch (s.op) {
        case Op::Const: stack.Push(Leaf<T>(s.value)); break;
        case Op::Var: stack.Push(Leaf<T>(variable(s.arg))); break;
        case Op::Jump: pc = s.arg; break;
        case Op::JumpIfZero:
          if (!(stack.Pop() != 0)) pc = s.arg;
          break;
        case Op::AndJump:
          if (stack.Top() != 0) {
            stack.Pop();
          } else {
            stack.Top() = 0;
            pc = s.arg;
          }
          break;
        case Op::OrJump:
          if (stack.Top() != 0) {
            stack.Top() = 1;
            pc = s.arg;
          } else {
            stack.Pop();
          }
          break;
        case Op::ToBool: stack.Top() = stack.Top() != 0 ? 1 : 0; break;
        case Op::Neg: case Op::Plus: case Op::BitNot: stack.Top() = Unary(s.op, stack.Top()); break;
        case Op::Func:
          if (s.twoArgs) {
            const T precision = stack.Pop();
            stack.Top() = Call(s.fn, stack.Top(), &precision);
          } else {
            stack.Top() = Call(s.fn, stack.Top(), nullptr);
          }
          break;
        default: {
          const T b = stack.Pop();
          stack.Top() = Binary(s.op, stack.Top(), b);
        }
      }
    }
    return stack.Pop();
  }

  template <class T>
  T Leaf(const Number& n) const {
    if constexpr (std::is_same_v<T, int64_t>) return n.isFloat ? ToInt(n.f) : n.i;
    else return n.asFloat();
  }

  int64_t Unary(Op op, int64_t x) const {
    if (op == Op::Neg) return Negate(x);
    if (op == Op::BitNot) return ~x;
    return x;
  }
  double Unary(Op op, double x) const {
    if (op == Op::Neg) return -x;
    if (op == Op::BitNot) return static_cast<double>(~DoubleToInt(x));
    return x;
  }

  int64_t Call(Fn fn, int64_t x, const int64_t* precision) const {
    switch (fn) {
      case Fn::Abs: return x < 0 ? Negate(x) : x;
      case Fn::Sgn: return x > 0 ? 1 : (x < 0 ? -1 : 0);
      case Fn::Neg: return Negate(x);
      case Fn::Round:
        // An integer has no decimals; a negative precision still rounds it.
        if (precision && *precision < 0)
          return ToInt(RoundTo(static_cast<double>(x), static_cast<double>(*precision)));
        return x;
      case Fn::Trunc: case Fn::Floor: case Fn::Ceil: return x;
      default: return ToInt(Apply(fn, static_cast<double>(x)));
    }
  }
  double Call(Fn fn, double x, const double* precision) const {
    if (fn == Fn::Round && precision) return RoundTo(x, *precision);
    return Apply(fn, x);
  }

  int64_t Binary(Op op, int64_t a, int64_t b) const {
    int64_t exact = 0;
    switch (op) {
      case Op::Add:
        if (overflow != IntOverflow::Wrap && __builtin_add_overflow(a, b, &exact)) return Overflowed(a < 0);
        return S(U(a) + U(b));
      case Op::Sub:
        if (overflow != IntOverflow::Wrap && __builtin_sub_overflow(a, b, &exact)) return Overflowed(a < 0);
        return S(U(a) - U(b));
      case Op::Mul:
        if (overflow != IntOverflow::Wrap && __builtin_mul_overflow(a, b, &exact)) return Overflowed((a < 0) != (b < 0));
        return S(U(a) * U(b));
      case Op::Div:
        if (b == 0) throw std::domain_error("division by zero");
        if (b == -1) return overflow == IntOverflow::Refuse ? Negate(a) : S(0 - U(a));
        return a / b;
      case Op::Mod:
        if (b == 0) throw std::domain_error("division by zero");
        if (b == -1) return 0;
        return a % b;
      case Op::Pow:
        if (overflow == IntOverflow::Saturate && b > 1) {
          const double power = std::pow(static_cast<double>(a), static_cast<double>(b));
          if (std::fabs(power) >= 9223372036854775807.0) return DoubleToInt(power);
        }
        if (overflow == IntOverflow::Refuse && b > 1 && !CheckedPow(a, b, &exact)) return Overflowed(false);
        return IntPow(a, b);
      case Op::Shl: return Shift(a, b, true);
      case Op::Shr: return Shift(a, b, false);
      case Op::Lt: return a < b;
      case Op::Gt: return a > b;
      case Op::Le: return a <= b;
      case Op::Ge: return a >= b;
      case Op::Eq: return a == b;
      case Op::Ne: return a != b;
      case Op::BitAnd: return a & b;
      case Op::BitXor: return a ^ b;
      case Op::BitOr: return a | b;
      default: return 0;
    }
  }

  double Binary(Op op, double a, double b) const {
    auto ia = [&] { return DoubleToInt(a); };
    auto ib = [&] { return DoubleToInt(b); };
    switch (op) {
      case Op::Add: return a + b;
      case Op::Sub: return a - b;
      case Op::Mul: return a * b;
      case Op::Div: return a / b;
      case Op::Mod: return std::fmod(a, b);
      case Op::Pow: return std::pow(a, b);
      case Op::Shl: return static_cast<double>(Shift(ia(), ib(), true));
      case Op::Shr: return static_cast<double>(Shift(ia(), ib(), false));
      case Op::Lt: return a < b;
      case Op::Gt: return a > b;
      case Op::Le: return a <= b;
      case Op::Ge: return a >= b;
      case Op::Eq: return a == b;
      case Op::Ne: return a != b;
      case Op::BitAnd: return static_cast<double>(ia() & ib());
      case Op::BitXor: return static_cast<double>(ia() ^ ib());
      case Op::BitOr: return static_cast<double>(ia() | ib());
      default: return 0;
    }
  }
};

}  // namespace

Formula Formula::Parse(const std::string& text, const std::vector<std::string>& variables) {
  Formula f;
  f.text_ = text;
  f.program_ = std::make_shared<const Program>(Parser(f.text_, variables).Run());
  return f;
}

Number Formula::Evaluate(bool integer, const std::function<Number(size_t)>& variable, IntOverflow overflow) const {
  return Evaluator{integer, variable, overflow}.Run(*program_);
}

}  // namespace genicam_standin
