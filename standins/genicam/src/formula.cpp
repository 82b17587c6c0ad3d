#include "formula.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace genicam_standin {

int64_t DoubleToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

int64_t Number::asInt() const { return isFloat ? DoubleToInt(f) : i; }

enum class Op {
  Const, Var, Neg, Plus, BitNot, Add, Sub, Mul, Div, Mod, Pow, Shl, Shr, Lt, Gt, Le, Ge, Eq, Ne,
  BitAnd, BitXor, BitOr, And, Or, Cond, Func
};

enum class Fn { Sin, Cos, Tan, Asin, Acos, Atan, Abs, Exp, Ln, Lg, Sqrt, Trunc, Floor, Ceil, Round, Sgn, Neg };

struct Formula::Expr {
  Op op = Op::Const;
  Number value;
  size_t var = 0;
  Fn fn = Fn::Abs;
  std::shared_ptr<const Expr> a, b, c;
};

namespace {

using ExprPtr = std::shared_ptr<const Formula::Expr>;

ExprPtr Make(Op op, ExprPtr a = nullptr, ExprPtr b = nullptr, ExprPtr c = nullptr) {
  auto e = std::make_shared<Formula::Expr>();
  e->op = op;
  e->a = std::move(a);
  e->b = std::move(b);
  e->c = std::move(c);
  return e;
}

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

  ExprPtr Run() {
    ExprPtr e = Conditional();
    Skip();
    if (pos_ != s_.size()) Fail("unexpected '" + s_.substr(pos_, 8) + "'");
    return e;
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

  ExprPtr Conditional() {
    Depth d(*this);
    ExprPtr cond = LogicalOr();
    if (!Accept("?")) return cond;
    ExprPtr yes = Conditional();
    if (!Accept(":")) Fail("':' expected");
    ExprPtr no = Conditional();
    return Make(Op::Cond, cond, yes, no);
  }
  ExprPtr LogicalOr() {
    ExprPtr e = LogicalAnd();
    while (Accept("||")) e = Make(Op::Or, e, LogicalAnd());
    return e;
  }
  ExprPtr LogicalAnd() {
    ExprPtr e = BitOr();
    while (Accept("&&")) e = Make(Op::And, e, BitOr());
    return e;
  }
  ExprPtr BitOr() {
    ExprPtr e = BitXor();
    while (Accept("|")) e = Make(Op::BitOr, e, BitXor());
    return e;
  }
  ExprPtr BitXor() {
    ExprPtr e = BitAnd();
    while (Accept("^")) e = Make(Op::BitXor, e, BitAnd());
    return e;
  }
  ExprPtr BitAnd() {
    ExprPtr e = Equality();
    while (Accept("&")) e = Make(Op::BitAnd, e, Equality());
    return e;
  }
  ExprPtr Equality() {
    ExprPtr e = Relational();
    for (;;) {
      if (Accept("<>") || Accept("!=")) e = Make(Op::Ne, e, Relational());
      else if (Accept("=")) e = Make(Op::Eq, e, Relational());
      else return e;
    }
  }
  ExprPtr Relational() {
    ExprPtr e = Shift();
    for (;;) {
      if (Accept("<=")) e = Make(Op::Le, e, Shift());
      else if (Accept(">=")) e = Make(Op::Ge, e, Shift());
      else if (Accept("<")) e = Make(Op::Lt, e, Shift());
      else if (Accept(">")) e = Make(Op::Gt, e, Shift());
      else return e;
    }
  }
  ExprPtr Shift() {
    ExprPtr e = Additive();
    for (;;) {
      if (Accept("<<")) e = Make(Op::Shl, e, Additive());
      else if (Accept(">>")) e = Make(Op::Shr, e, Additive());
      else return e;
    }
  }
  ExprPtr Additive() {
    ExprPtr e = Multiplicative();
    for (;;) {
      if (Accept("+")) e = Make(Op::Add, e, Multiplicative());
      else if (Accept("-")) e = Make(Op::Sub, e, Multiplicative());
      else return e;
    }
  }
  ExprPtr Multiplicative() {
    ExprPtr e = Unary();
    for (;;) {
      if (Accept("*")) e = Make(Op::Mul, e, Unary());
      else if (Accept("/")) e = Make(Op::Div, e, Unary());
      else if (Accept("%")) e = Make(Op::Mod, e, Unary());
      else return e;
    }
  }
  ExprPtr Unary() {
    Depth d(*this);
    if (Accept("-")) return Make(Op::Neg, Unary());
    if (Accept("+")) return Make(Op::Plus, Unary());
    if (Accept("~")) return Make(Op::BitNot, Unary());
    return Power();
  }
  ExprPtr Power() {
    ExprPtr base = Primary();
    if (Accept("**")) return Make(Op::Pow, base, Unary());  // right-associative
    return base;
  }
  ExprPtr Primary() {
    Skip();
    if (pos_ >= s_.size()) Fail("operand expected");
    char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      ExprPtr e = Conditional();
      if (!Accept(")")) Fail("')' expected");
      return e;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return NumberLiteral();
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = pos_;
      while (pos_ < s_.size() &&
             (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' || s_[pos_] == '.'))
        ++pos_;
      std::string name = s_.substr(start, pos_ - start);
      for (size_t i = 0; i < vars_.size(); ++i) {
        if (vars_[i] == name) {
          auto e = std::make_shared<Formula::Expr>();
          e->op = Op::Var;
          e->var = i;
          return e;
        }
      }
      Skip();
      if (pos_ < s_.size() && s_[pos_] == '(') {
        for (const auto& f : kFunctions) {
          if (name == f.name) {
            ++pos_;
            auto e = std::make_shared<Formula::Expr>();
            e->op = Op::Func;
            e->fn = f.fn;
            e->a = Conditional();
            // ROUND(x, precision): the optional second argument counts decimals.
            if (f.fn == Fn::Round && Accept(",")) e->b = Conditional();
            if (!Accept(")")) Fail("')' expected after the argument of " + name);
            return e;
          }
        }
        Fail("unknown function " + name);
      }
      auto e = std::make_shared<Formula::Expr>();
      if (name == "PI") e->value = Number::Float(3.14159265358979323846);
      else if (name == "E") e->value = Number::Float(2.71828182845904523536);
      else Fail("unknown name " + name);
      return e;
    }
    Fail(std::string("unexpected '") + c + "'");
  }
  ExprPtr NumberLiteral() {
    auto e = std::make_shared<Formula::Expr>();
    const char* begin = s_.c_str() + pos_;
    char* end = nullptr;
    if (s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0) {
      errno = 0;
      unsigned long long v = std::strtoull(begin, &end, 16);
      if (end == begin + 2 || errno == ERANGE) Fail("bad hexadecimal number");
      e->value = Number::Int(static_cast<int64_t>(v));
    } else {
      size_t n = pos_;
      bool isFloat = false;
      while (n < s_.size() && std::isdigit(static_cast<unsigned char>(s_[n]))) ++n;
      if (n < s_.size() && (s_[n] == '.' || s_[n] == 'e' || s_[n] == 'E')) isFloat = true;
      if (isFloat) {
        double v = std::strtod(begin, &end);
        if (end == begin) Fail("bad number");
        e->value = Number::Float(v);
      } else {
        errno = 0;
        unsigned long long v = std::strtoull(begin, &end, 10);
        if (end == begin) Fail("bad number");
        if (errno == ERANGE || v > 9223372036854775807ull) e->value = Number::Float(static_cast<double>(v));
        else e->value = Number::Int(static_cast<int64_t>(v));
      }
    }
    pos_ = static_cast<size_t>(end - s_.c_str());
    return e;
  }

  const std::string& s_;
  const std::vector<std::string>& vars_;
  size_t pos_ = 0;
  int depth_ = 0;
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

struct Evaluator {
  bool integer;
  const std::function<Number(size_t)>& variable;
  // Ranges are worked out with sums, differences and products that stop at
  // the int64 limits: a limit taken through a formula must stay a limit.
  bool saturating = false;

  int64_t Negate(int64_t x) const {
    if (saturating && x == std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::max();
    return S(0 - U(x));
  }

  Number Run(const Formula::Expr& e) const {
    if (integer) return Number::Int(RunInt(e));
    return Number::Float(RunFloat(e));
  }

  int64_t RunInt(const Formula::Expr& e) const {
    switch (e.op) {
      case Op::Const: return e.value.asInt();
      case Op::Var: return variable(e.var).asInt();
      case Op::Neg: return Negate(RunInt(*e.a));
      case Op::Plus: return RunInt(*e.a);
      case Op::BitNot: return ~RunInt(*e.a);
      case Op::Cond: return RunInt(*e.a) ? RunInt(*e.b) : RunInt(*e.c);
      case Op::And: return RunInt(*e.a) && RunInt(*e.b);
      case Op::Or: return RunInt(*e.a) || RunInt(*e.b);
      case Op::Func: {
        int64_t x = RunInt(*e.a);
        switch (e.fn) {
          case Fn::Abs: return x < 0 ? Negate(x) : x;
          case Fn::Sgn: return x > 0 ? 1 : (x < 0 ? -1 : 0);
          case Fn::Neg: return Negate(x);
          case Fn::Round:
            // An integer has no decimals; a negative precision still rounds it.
            if (e.b) {
              const int64_t precision = RunInt(*e.b);
              if (precision < 0) return DoubleToInt(RoundTo(static_cast<double>(x), static_cast<double>(precision)));
            }
            return x;
          case Fn::Trunc: case Fn::Floor: case Fn::Ceil: return x;
          default: return DoubleToInt(Apply(e.fn, static_cast<double>(x)));
        }
      }
      default: break;
    }
    int64_t a = RunInt(*e.a), b = RunInt(*e.b);
    int64_t exact = 0;
    switch (e.op) {
      case Op::Add:
        if (saturating && __builtin_add_overflow(a, b, &exact)) return Saturated(a < 0);
        return S(U(a) + U(b));
      case Op::Sub:
        if (saturating && __builtin_sub_overflow(a, b, &exact)) return Saturated(a < 0);
        return S(U(a) - U(b));
      case Op::Mul:
        if (saturating && __builtin_mul_overflow(a, b, &exact)) return Saturated((a < 0) != (b < 0));
        return S(U(a) * U(b));
      case Op::Div:
        if (b == 0) throw std::domain_error("division by zero");
        if (b == -1) return S(0 - U(a));
        return a / b;
      case Op::Mod:
        if (b == 0) throw std::domain_error("division by zero");
        if (b == -1) return 0;
        return a % b;
      case Op::Pow:
        if (saturating && b > 1) {
          const double power = std::pow(static_cast<double>(a), static_cast<double>(b));
          if (std::fabs(power) >= 9223372036854775807.0) return DoubleToInt(power);
        }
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

  double RunFloat(const Formula::Expr& e) const {
    switch (e.op) {
      case Op::Const: return e.value.asFloat();
      case Op::Var: return variable(e.var).asFloat();
      case Op::Neg: return -RunFloat(*e.a);
      case Op::Plus: return RunFloat(*e.a);
      case Op::BitNot: return static_cast<double>(~DoubleToInt(RunFloat(*e.a)));
      case Op::Cond: return RunFloat(*e.a) != 0 ? RunFloat(*e.b) : RunFloat(*e.c);
      case Op::And: return (RunFloat(*e.a) != 0 && RunFloat(*e.b) != 0) ? 1 : 0;
      case Op::Or: return (RunFloat(*e.a) != 0 || RunFloat(*e.b) != 0) ? 1 : 0;
      case Op::Func:
        if (e.fn == Fn::Round && e.b) return RoundTo(RunFloat(*e.a), RunFloat(*e.b));
        return Apply(e.fn, RunFloat(*e.a));
      default: break;
    }
    double a = RunFloat(*e.a), b = RunFloat(*e.b);
    auto ia = [&] { return DoubleToInt(a); };
    auto ib = [&] { return DoubleToInt(b); };
    switch (e.op) {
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
  f.root_ = Parser(f.text_, variables).Run();
  return f;
}

Number Formula::Evaluate(bool integer, const std::function<Number(size_t)>& variable, bool saturating) const {
  return Evaluator{integer, variable, saturating}.Run(*root_);
}

}  // namespace genicam_standin
