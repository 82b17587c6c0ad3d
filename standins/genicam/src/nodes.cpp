// The typed nodes: integers, floats, booleans, commands, strings, registers,
// enumerations with their entries, categories and formulas.
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "GenApi/StandInProbe.h"
#include "node_map_impl.h"

namespace genicam_standin {

namespace {

std::atomic<unsigned> lastRegisterRead{0};

void RecordRegisterRead(bool verify, bool ignoreCache) {
  lastRegisterRead = (verify ? 1u : 0u) | (ignoreCache ? 2u : 0u);
}

constexpr int64_t kIntMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kIntMax = std::numeric_limits<int64_t>::max();
constexpr double kDoubleMax = std::numeric_limits<double>::max();

ERepresentation ParseRepresentation(const std::string& s, ERepresentation fallback) {
  static const std::pair<const char*, ERepresentation> names[] = {
      {"Linear", Linear},           {"Logarithmic", Logarithmic}, {"Boolean", Boolean}, {"PureNumber", PureNumber},
      {"HexNumber", HexNumber},     {"IPV4Address", IPV4Address}, {"MACAddress", MACAddress}};
  for (auto& [n, r] : names)
    if (s == n) return r;
  return fallback;
}

int64_t SignExtend(uint64_t v, int bits) {
  if (bits >= 64) return static_cast<int64_t>(v);
  uint64_t sign = uint64_t{1} << (bits - 1);
  v &= (sign << 1) - 1;
  return static_cast<int64_t>((v ^ sign) - sign);
}

std::string IntText(int64_t v) { return std::to_string(v); }

int64_t ParseIntText(const std::string& text, const std::string& node) {
  const char* s = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s, &end, 0);
  if (text.empty() || *end || errno == ERANGE)
    throw InvalidArgumentException("Node '" + node + "': '" + text + "' is not an integer");
  return v;
}

#define STANDIN_VALUE_COMMON                              \
  INode* GetNode() override { return this; }              \
  bool IsValueCacheValid() const override { return reg_ && reg_->cacheValid; }

}  // namespace

// Formulas of the SwissKnife and Converter kinds.
class FormulaPart {
public:
  void Parse(NodeImpl& owner, pugi::xml_node xml, bool converter) {
    converter_ = converter;
    if (converter) names_ = {"FROM", "TO"};
    for (auto c : xml.children("pVariable")) {
      names_.push_back(c.attribute("Name").value());
      vars_.push_back(Ref{Trimmed(c.child_value()), nullptr});
    }
    for (auto c : xml.children("Constant")) {
      names_.push_back(c.attribute("Name").value());
      std::string t = Trimmed(c.child_value());
      char* end = nullptr;
      double d = std::strtod(t.c_str(), &end);
      if (t.empty() || *end) owner.Fail("bad constant '" + t + "'");
      constants_.push_back(t.find_first_of(".eE") == std::string::npos && d == std::trunc(d) && std::fabs(d) < 9e18
                               ? Number::Int(static_cast<int64_t>(d))
                               : Number::Float(d));
    }
    std::vector<std::string> exprTexts;
    for (auto c : xml.children("Expression")) {
      names_.push_back(c.attribute("Name").value());
      exprTexts.push_back(c.child_value());
    }
    try {
      for (auto& t : exprTexts) expressions_.push_back(Formula::Parse(t, names_));
      if (converter) {
        to_ = Formula::Parse(Required(owner, xml, "FormulaTo"), names_);
        from_ = Formula::Parse(Required(owner, xml, "FormulaFrom"), names_);
      } else {
        main_ = Formula::Parse(Required(owner, xml, "Formula"), names_);
      }
    } catch (const std::invalid_argument& e) {
      owner.Fail(std::string("bad formula: ") + e.what());
    }
    std::string slope = Trimmed(xml.child("Slope").child_value());
    slope_ = slope == "Increasing" ? Increasing : slope == "Decreasing" ? Decreasing : slope == "Varying" ? Varying : Automatic;
  }

  std::vector<Ref>& Vars() { return vars_; }
  const std::vector<Ref>& Vars() const { return vars_; }
  ESlope Slope() const { return slope_; }

  Number Evaluate(const NodeImpl& owner, bool integer, Number from = {}, Number to = {}) const {
    return Run(owner, converter_ ? to_ : main_, integer, from, to);
  }
  Number EvaluateFrom(const NodeImpl& owner, bool integer, Number to,
                      IntOverflow overflow = IntOverflow::Wrap) const {
    return Run(owner, from_, integer, {}, to, overflow);
  }
  // A converter's write: FormulaTo of the value. A result its target cannot
  // hold (an infinity, NaN, an integer beyond int64 or beyond the register's
  // length and sign) refuses the write, verified or not, and the target keeps
  // its value: it would have got its type's limit, 0 or some of its bits.
  Number EvaluateTo(const NodeImpl& owner, bool integer, Number from, NodeImpl& target) const {
    const std::string formula = "Node '" + owner.Name() + "': FormulaTo '" + to_.Text() + "'";
    Number to;
    try {
      to = Run(owner, to_, integer, from, integer ? Number::Int(0) : Number::Float(0), IntOverflow::Refuse);
    } catch (const std::overflow_error& e) {
      throw OutOfRangeException(formula + " cannot be written: " + e.what());
    }
    if (to.isFloat && !std::isfinite(to.f))
      throw OutOfRangeException(formula + " gives " + (std::isnan(to.f) ? "NaN" : "an infinity") +
                                ", which no register holds");
    if (!target.Holds(to)) {
      char value[32];
      if (to.isFloat) std::snprintf(value, sizeof value, "%.17g", to.f);
      else std::snprintf(value, sizeof value, "%" PRId64, to.i);
      throw OutOfRangeException(formula + " gives " + value + ", which '" + target.Name() + "' cannot hold");
    }
    return to;
  }

  static std::string Trimmed(const char* s) {
    std::string t = s ? s : "";
    size_t b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
  }
  static std::string Required(NodeImpl& owner, pugi::xml_node xml, const char* name) {
    auto c = xml.child(name);
    if (!c) owner.Fail(std::string("has no <") + name + ">");
    return c.child_value();
  }

private:
  Number Run(const NodeImpl& owner, const Formula& f, bool integer, Number from, Number to,
             IntOverflow overflow = IntOverflow::Wrap) const {
    EvaluationDepth depth(owner);
    size_t fixed = converter_ ? 2 : 0;
    auto variable = [&](size_t i) -> Number {
      if (converter_ && i == 0) return from;
      if (converter_ && i == 1) return to;
      i -= fixed;
      if (i < vars_.size()) return vars_[i]->Get(false);
      i -= vars_.size();
      if (i < constants_.size()) return constants_[i];
      i -= constants_.size();
      return Run(owner, expressions_[i], integer, from, to, overflow);
    };
    try {
      return f.Evaluate(integer, variable, overflow);
    } catch (const std::domain_error& e) {
      throw RuntimeException("Node '" + owner.Name() + "': " + e.what() + " in '" + f.Text() + "'");
    }
  }

  bool converter_ = false;
  std::vector<std::string> names_;
  std::vector<Ref> vars_;
  std::vector<Number> constants_;
  std::vector<Formula> expressions_;
  Formula main_, to_, from_;
  ESlope slope_ = Automatic;
};

// Min, Max and Inc given as values or as references.
struct Bound {
  bool given = false;
  Number value;
  Ref ref;
};

class NumericBase : public NodeImpl {
public:
  using NodeImpl::NodeImpl;

protected:
  Bound ParseBound(const char* name, const char* pname, bool isFloat) {
    Bound b;
    if (Has(name)) {
      b.given = true;
      b.value = isFloat ? Number::Float(FloatOf(name, 0)) : Number::Int(IntOf(name, 0));
    } else if (Has(pname)) {
      b.given = true;
      b.ref = RefOf(pname);
    }
    return b;
  }
  static Number BoundValue(const Bound& b) { return b.ref ? b.ref->Get(false) : b.value; }
  void ResolveBounds() {
    for (Bound* b : {&min_, &max_, &inc_}) ResolveRef(b->ref);
    for (auto& v : formula_.Vars()) ResolveRef(v);
  }
  void BoundEdges(std::vector<NodeImpl*>& edges) const {
    for (const Bound* b : {&min_, &max_, &inc_})
      if (b->ref) edges.push_back(b->ref.node);
  }
  void FormulaEdges(std::vector<NodeImpl*>& edges) const {
    for (auto& v : formula_.Vars()) edges.push_back(v.node);
  }
  // A converter's range is its target's range taken through FormulaFrom, with
  // saturating arithmetic (the limits of an unbounded target stay limits), and
  // widened to the current value, which a formula that is not monotonic can
  // put outside the image of the ends.
  std::pair<Number, Number> ConvertedRange(bool integer) {
    // An end without bound (a type's limit) stays one, on the side the formula takes it to.
    const auto convert = [&](Number end) {
      Number r = formula_.EvaluateFrom(*this, integer, end, IntOverflow::Saturate);
      const bool unbounded = end.isFloat ? std::fabs(end.f) >= kDoubleMax : (end.i == kIntMin || end.i == kIntMax);
      const double side = r.asFloat();
      if (!unbounded || side == 0 || std::isnan(side)) return r;
      if (integer) return Number::Int(side < 0 ? kIntMin : kIntMax);
      return Number::Float(side < 0 ? -kDoubleMax : kDoubleMax);
    };
    Number a = convert(pValue_->Min());
    Number b = convert(pValue_->Max());
    const auto less = [integer](const Number& x, const Number& y) {
      return integer ? x.asInt() < y.asInt() : x.asFloat() < y.asFloat();
    };
    bool swap = formula_.Slope() == Decreasing || (formula_.Slope() != Increasing && less(b, a));
    if (swap) std::swap(a, b);
    try {
      const Number value = Get(false);
      if (less(value, a)) a = value;
      if (less(b, value)) b = value;
    } catch (const GenICam_3_2_TAVREN::GenericException&) {
      // A value that cannot be read leaves the range as the ends give it.
    }
    return {a, b};
  }

  // pIndex with ValueIndexed / pValueIndexed and ValueDefault / pValueDefault:
  // the value is the table's entry for the index node's current value, else
  // the default; a write goes to that same entry.
  struct IndexedEntry {
    int64_t index = 0;
    Number value;
    Ref ref;
  };
  void ParseIndexed(bool isFloat) {
    index_ = RefOf("pIndex");
    if (!index_) return;
    const auto literal = [&](pugi::xml_node c) {
      const std::string text = FormulaPart::Trimmed(c.child_value());
      return isFloat ? Number::Float(ParseFloat(text, c.name())) : Number::Int(ParseInt(text, c.name()));
    };
    for (auto c : xml_.children()) {
      const std::string element = c.name();
      if (element != "ValueIndexed" && element != "pValueIndexed") continue;
      IndexedEntry entry;
      entry.index = ParseInt(FormulaPart::Trimmed(c.attribute("Index").value()), "Index");
      if (element == "ValueIndexed") entry.value = literal(c);
      else entry.ref = Ref{FormulaPart::Trimmed(c.child_value()), nullptr};
      indexed_.push_back(entry);
    }
    hasDefault_ = Has("ValueDefault") || Has("pValueDefault");
    if (Has("ValueDefault")) default_.value = literal(Child("ValueDefault"));
    else if (Has("pValueDefault")) default_.ref = RefOf("pValueDefault");
  }
  IndexedEntry& SelectedEntry() {
    const int64_t index = index_->Get(false).asInt();
    for (auto& entry : indexed_)
      if (entry.index == index) return entry;
    if (!hasDefault_) Fail("has no value for index " + std::to_string(index) + " and no default");
    return default_;
  }
  Number GetIndexed(bool ignoreCache) {
    IndexedEntry& entry = SelectedEntry();
    return entry.ref ? entry.ref->Get(ignoreCache) : entry.value;
  }
  void SetIndexed(Number value, bool verify) {
    IndexedEntry& entry = SelectedEntry();
    if (entry.ref) entry.ref->Set(value, verify);
    else entry.value = value;
    map_.NoteWritten(this);
  }
  void ResolveIndexed() {
    ResolveRef(index_);
    for (auto& entry : indexed_) ResolveRef(entry.ref);
    ResolveRef(default_.ref);
  }
  void IndexedEdges(std::vector<NodeImpl*>& edges) const {
    if (!index_) return;
    edges.push_back(index_.node);
    for (auto& entry : indexed_)
      if (entry.ref) edges.push_back(entry.ref.node);
    if (default_.ref) edges.push_back(default_.ref.node);
  }

  Ref index_;
  std::vector<IndexedEntry> indexed_;
  IndexedEntry default_;
  bool hasDefault_ = false;
  Bound min_, max_, inc_;
  FormulaPart formula_;
  ERepresentation representation_ = PureNumber;
  std::string unit_;
};

class IntegerNode final : public NumericBase, public IInteger {
public:
  enum class K { Integer, IntReg, Masked, Knife, Converter };

  IntegerNode(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited, std::string name)
      : NumericBase(map, xml, inherited, std::move(name)) {
    if (kind_ == "Integer") k_ = K::Integer;
    else if (kind_ == "IntReg") k_ = K::IntReg;
    else if (kind_ == "MaskedIntReg" || kind_ == "StructEntry") k_ = K::Masked;
    else if (kind_ == "IntSwissKnife") k_ = K::Knife;
    else k_ = K::Converter;
    if (k_ == K::IntReg || k_ == K::Masked) {
      ParseRegister();
      signed_ = Text("Sign") == "Signed";
      int64_t len = reg_->length;
      if (!reg_->pLength && (len < 1 || len > 8)) Fail("an integer register needs a length of 1 to 8 bytes");
    }
    if (k_ == K::Masked) {
      int64_t lsb, msb;
      if (Has("Bit")) lsb = msb = IntOf("Bit", 0);
      else {
        lsb = IntOf("LSB", 0);
        msb = IntOf("MSB", 0);
      }
      int64_t width = 8 * reg_->length, lo = std::min(lsb, msb), hi = std::max(lsb, msb);
      if (lo < 0 || hi >= width) Fail("bit field outside the register");
      bits_ = static_cast<int>(hi - lo + 1);
      shift_ = static_cast<int>(reg_->endian == LittleEndian ? lo : width - 1 - hi);
    }
    if (k_ == K::Knife || k_ == K::Converter) formula_.Parse(*this, xml, k_ == K::Converter);
    if (k_ == K::Converter && !pValue_) Fail("has no <pValue>");
    stored_ = IntOf("Value", 0);
    if (k_ == K::Integer) ParseIndexed(false);
    min_ = ParseBound("Min", "pMin", false);
    max_ = ParseBound("Max", "pMax", false);
    inc_ = ParseBound("Inc", "pInc", false);
    representation_ = ParseRepresentation(Text("Representation"), PureNumber);
    unit_ = Text("Unit");
    std::string set = Text("ValidValueSet");
    for (size_t p = 0; p < set.size();) {
      size_t q = set.find(';', p);
      std::string item = set.substr(p, q == std::string::npos ? std::string::npos : q - p);
      if (!item.empty()) valid_.push_back(ParseInt(item, "ValidValueSet"));
      if (q == std::string::npos) break;
      p = q + 1;
    }
  }

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }
  STANDIN_VALUE_COMMON

  void Resolve() override {
    NodeImpl::Resolve();
    ResolveBounds();
    ResolveIndexed();
  }
  void ValueEdges(std::vector<NodeImpl*>& edges) const override {
    NodeImpl::ValueEdges(edges);
    FormulaEdges(edges);
    IndexedEdges(edges);
  }
  void ReadEdges(std::vector<NodeImpl*>& edges) const override {
    NodeImpl::ReadEdges(edges);
    BoundEdges(edges);
  }

  EAccessMode BaseAccess() override {
    if (k_ == K::Knife) return RO;
    return NodeImpl::BaseAccess();
  }

  Number Get(bool ignoreCache) override {
    EvaluationDepth depth(*this);
    switch (k_) {
      case K::Integer:
        if (index_) return Number::Int(GetIndexed(ignoreCache).asInt());
        return Number::Int(pValue_ ? pValue_->Get(ignoreCache).asInt() : stored_);
      case K::IntReg: {
        uint64_t raw = ReadRaw(ignoreCache);
        return Number::Int(signed_ ? SignExtend(raw, static_cast<int>(8 * Length())) : static_cast<int64_t>(raw));
      }
      case K::Masked: {
        uint64_t raw = ReadRaw(ignoreCache) >> shift_;
        uint64_t field = bits_ >= 64 ? raw : raw & ((uint64_t{1} << bits_) - 1);
        return Number::Int(signed_ ? SignExtend(field, bits_) : static_cast<int64_t>(field));
      }
      case K::Knife: return Number::Int(formula_.Evaluate(*this, true).asInt());
      case K::Converter: return Number::Int(formula_.EvaluateFrom(*this, true, pValue_->Get(ignoreCache)).asInt());
    }
    return {};
  }

  void Set(Number value, bool verify) override {
    EvaluationDepth depth(*this);
    int64_t v = value.asInt();
    if (verify) Verify(v);
    switch (k_) {
      case K::Integer:
        if (index_) {
          SetIndexed(Number::Int(v), verify);
          break;
        }
        if (pValue_) pValue_->Set(Number::Int(v), verify);
        else stored_ = v;
        map_.NoteWritten(this);
        break;
      case K::IntReg: WriteRaw(static_cast<uint64_t>(v)); break;
      case K::Masked: {
        uint64_t mask = (bits_ >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits_) - 1) << shift_;
        uint64_t raw = ReadRaw(false);
        raw = (raw & ~mask) | ((static_cast<uint64_t>(v) << shift_) & mask);
        WriteRaw(raw);
        break;
      }
      case K::Knife: throw AccessException("Node '" + name_ + "' is not writable (access mode RO)");
      case K::Converter: {
        Number to = formula_.EvaluateTo(*this, true, Number::Int(v), *pValue_.node);
        pValue_->Set(pValue_->IsFloatValued() ? Number::Float(to.asFloat()) : Number::Int(to.asInt()), verify);
        map_.NoteWritten(this);
        break;
      }
    }
  }

  Number Min() override {
    EvaluationDepth depth(*this);
    if (min_.given) return Number::Int(BoundValue(min_).asInt());
    switch (k_) {
      case K::Integer: return Number::Int(pValue_ ? pValue_->Min().asInt() : kIntMin);
      case K::IntReg: case K::Masked: return Number::Int(RegisterRange().first);
      case K::Knife: return Number::Int(kIntMin);
      case K::Converter: return Number::Int(ConvertedRange(true).first.asInt());
    }
    return {};
  }

  Number Max() override {
    EvaluationDepth depth(*this);
    if (max_.given) return Number::Int(BoundValue(max_).asInt());
    switch (k_) {
      case K::Integer: return Number::Int(pValue_ ? pValue_->Max().asInt() : kIntMax);
      case K::IntReg: case K::Masked: return Number::Int(RegisterRange().second);
      case K::Knife: return Number::Int(kIntMax);
      case K::Converter: return Number::Int(ConvertedRange(true).second.asInt());
    }
    return {};
  }

  // The values a register or bit field holds by its width and sign.
  std::pair<int64_t, int64_t> RegisterRange() {
    const int bits = k_ == K::IntReg ? static_cast<int>(8 * Length()) : bits_;
    if (signed_) return {SignExtend(uint64_t{1} << (bits - 1), bits), bits >= 64 ? kIntMax : (int64_t{1} << (bits - 1)) - 1};
    return {0, bits >= 64 ? kIntMax : (int64_t{1} << bits) - 1};
  }

  bool Holds(const Number& v) override {
    if (!NodeImpl::Holds(v)) return false;
    const int64_t x = v.isFloat ? DoubleToInt(std::round(v.f)) : v.i;
    switch (k_) {
      case K::IntReg:
      case K::Masked: {
        const auto [lo, hi] = RegisterRange();
        return x >= lo && x <= hi;
      }
      case K::Integer: return index_ || !pValue_ || pValue_->Holds(Number::Int(x));
      default: return true;
    }
  }

  Number Inc() override {
    if (inc_.given) return Number::Int(BoundValue(inc_).asInt());
    if (k_ == K::Integer && pValue_ && !pValue_->IsFloatValued()) return Number::Int(pValue_->Inc().asInt());
    return Number::Int(1);
  }

  void Verify(int64_t v) {
    int64_t lo = Min().asInt(), hi = Max().asInt(), inc = Inc().asInt();
    if (v < lo)
      throw OutOfRangeException("Node '" + name_ + "': value " + IntText(v) + " is below the minimum " + IntText(lo));
    if (v > hi)
      throw OutOfRangeException("Node '" + name_ + "': value " + IntText(v) + " is above the maximum " + IntText(hi));
    if (inc > 1 && (static_cast<__int128>(v) - lo) % inc != 0)
      throw OutOfRangeException("Node '" + name_ + "': value " + IntText(v) + " is not the minimum " + IntText(lo) +
                                " plus a multiple of the increment " + IntText(inc));
    if (!valid_.empty() && std::find(valid_.begin(), valid_.end(), v) == valid_.end())
      throw OutOfRangeException("Node '" + name_ + "': value " + IntText(v) + " is not in the valid value set");
  }

  // IInteger
  void SetValue(int64_t value, bool verify) override { WriteChecked(Number::Int(value), verify); }
  int64_t GetValue(bool verify, bool ignoreCache) override {
    AutoLock lock(map_.GetLock());
    int64_t v = ReadChecked(ignoreCache).asInt();
    if (verify) Verify(v);
    return v;
  }
  int64_t GetMin() override { return Locked(&NodeImpl::Min).asInt(); }
  int64_t GetMax() override { return Locked(&NodeImpl::Max).asInt(); }
  EIncMode GetIncMode() override { return valid_.empty() ? fixedIncrement : listIncrement; }
  int64_t GetInc() override { return Locked(&NodeImpl::Inc).asInt(); }
  int64_autovector_t GetListOfValidValues(bool bounded) override {
    AutoLock lock(map_.GetLock());
    int64_autovector_t out;
    int64_t lo = bounded ? Min().asInt() : kIntMin, hi = bounded ? Max().asInt() : kIntMax;
    for (auto v : valid_)
      if (v >= lo && v <= hi) out.push_back(v);
    return out;
  }
  ERepresentation GetRepresentation() override { return representation_; }
  gcstring GetUnit() override { return unit_; }
  gcstring ToString(bool verify, bool ignoreCache) override { return IntText(GetValue(verify, ignoreCache)); }
  void FromString(const gcstring& value, bool verify) override { SetValue(ParseIntText(value.str(), name_), verify); }

private:
  K k_ = K::Integer;
  bool signed_ = false;
  int bits_ = 64, shift_ = 0;
  int64_t stored_ = 0;
  std::vector<int64_t> valid_;
};

class FloatNode final : public NumericBase, public IFloat {
public:
  enum class K { Float, FloatReg, Knife, Converter };

  FloatNode(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited, std::string name)
      : NumericBase(map, xml, inherited, std::move(name)) {
    k_ = kind_ == "Float" ? K::Float : kind_ == "FloatReg" ? K::FloatReg : kind_ == "SwissKnife" ? K::Knife : K::Converter;
    if (k_ == K::FloatReg) {
      ParseRegister();
      if (!reg_->pLength && reg_->length != 4 && reg_->length != 8) Fail("a float register needs a length of 4 or 8 bytes");
    }
    if (k_ == K::Knife || k_ == K::Converter) formula_.Parse(*this, xml, k_ == K::Converter);
    if (k_ == K::Converter && !pValue_) Fail("has no <pValue>");
    stored_ = FloatOf("Value", 0);
    if (k_ == K::Float) ParseIndexed(true);
    min_ = ParseBound("Min", "pMin", true);
    max_ = ParseBound("Max", "pMax", true);
    inc_ = ParseBound("Inc", "pInc", true);
    representation_ = ParseRepresentation(Text("Representation"), PureNumber);
    unit_ = Text("Unit");
    std::string n = Text("DisplayNotation");
    notation_ = n == "Fixed" ? fnFixed : n == "Scientific" ? fnScientific : fnAutomatic;
    precision_ = IntOf("DisplayPrecision", 6);
  }

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }
  STANDIN_VALUE_COMMON
  bool IsFloatValued() const override { return true; }

  void Resolve() override {
    NodeImpl::Resolve();
    ResolveBounds();
    ResolveIndexed();
  }
  void ValueEdges(std::vector<NodeImpl*>& edges) const override {
    NodeImpl::ValueEdges(edges);
    FormulaEdges(edges);
    IndexedEdges(edges);
  }
  void ReadEdges(std::vector<NodeImpl*>& edges) const override {
    NodeImpl::ReadEdges(edges);
    BoundEdges(edges);
  }
  EAccessMode BaseAccess() override { return k_ == K::Knife ? RO : NodeImpl::BaseAccess(); }

  Number Get(bool ignoreCache) override {
    EvaluationDepth depth(*this);
    switch (k_) {
      case K::Float:
        if (index_) return Number::Float(GetIndexed(ignoreCache).asFloat());
        return Number::Float(pValue_ ? pValue_->Get(ignoreCache).asFloat() : stored_);
      case K::FloatReg: {
        int64_t len = Length();
        if (len != 4 && len != 8) Fail("a float register needs a length of 4 or 8 bytes");
        uint64_t raw = ReadRaw(ignoreCache);
        if (len == 4) {
          uint32_t r32 = static_cast<uint32_t>(raw);
          float f;
          std::memcpy(&f, &r32, 4);
          return Number::Float(f);
        }
        double d;
        std::memcpy(&d, &raw, 8);
        return Number::Float(d);
      }
      case K::Knife: return Number::Float(formula_.Evaluate(*this, false).asFloat());
      case K::Converter: return Number::Float(formula_.EvaluateFrom(*this, false, pValue_->Get(ignoreCache)).asFloat());
    }
    return {};
  }

  void Set(Number value, bool verify) override {
    EvaluationDepth depth(*this);
    double v = value.asFloat();
    if (verify) Verify(v);
    switch (k_) {
      case K::Float:
        if (index_) {
          SetIndexed(Number::Float(v), verify);
          break;
        }
        if (pValue_ && !pValue_->IsFloatValued() && !(std::isfinite(v) && FitsInt64(std::round(v)))) {
          // No integer stands for it: the register would get its type's limit or 0.
          char value[32];
          std::snprintf(value, sizeof value, "%.17g", v);
          throw OutOfRangeException("Node '" + name_ + "': value " + value + " is no 64-bit integer for '" +
                                    pValue_->Name() + "'");
        }
        if (pValue_) pValue_->Set(pValue_->IsFloatValued() ? Number::Float(v) : Number::Int(DoubleToInt(std::round(v))), verify);
        else stored_ = v;
        map_.NoteWritten(this);
        break;
      case K::FloatReg: {
        int64_t len = Length();
        if (len == 4) {
          float f = static_cast<float>(v);
          uint32_t r32;
          std::memcpy(&r32, &f, 4);
          WriteRaw(r32);
        } else {
          uint64_t raw;
          std::memcpy(&raw, &v, 8);
          WriteRaw(raw);
        }
        break;
      }
      case K::Knife: throw AccessException("Node '" + name_ + "' is not writable (access mode RO)");
      case K::Converter: {
        Number to = formula_.EvaluateTo(*this, false, Number::Float(v), *pValue_.node);
        pValue_->Set(pValue_->IsFloatValued() ? Number::Float(to.asFloat()) : Number::Int(DoubleToInt(std::round(to.asFloat()))),
                     verify);
        map_.NoteWritten(this);
        break;
      }
    }
  }

  Number Min() override {
    EvaluationDepth depth(*this);
    if (min_.given) return Number::Float(BoundValue(min_).asFloat());
    if (k_ == K::Float && pValue_) return Number::Float(pValue_->Min().asFloat());
    if (k_ == K::Converter) return Number::Float(ConvertedRange(false).first.asFloat());
    return Number::Float(-TypeMax());
  }
  Number Max() override {
    EvaluationDepth depth(*this);
    if (max_.given) return Number::Float(BoundValue(max_).asFloat());
    if (k_ == K::Float && pValue_) return Number::Float(pValue_->Max().asFloat());
    if (k_ == K::Converter) return Number::Float(ConvertedRange(false).second.asFloat());
    return Number::Float(TypeMax());
  }
  Number Inc() override { return Number::Float(inc_.given ? BoundValue(inc_).asFloat() : 0.0); }
  // A 4-byte register holds no value beyond the single-precision range.
  double TypeMax() { return k_ == K::FloatReg && Length() == 4 ? std::numeric_limits<float>::max() : kDoubleMax; }

  bool Holds(const Number& v) override {
    if (!NodeImpl::Holds(v)) return false;
    if (k_ == K::FloatReg) return std::fabs(v.asFloat()) <= TypeMax();
    return k_ != K::Float || index_ || !pValue_ || pValue_->Holds(v);
  }

  void Verify(double v) {
    double lo = Min().asFloat(), hi = Max().asFloat();
    char text[160];
    if (std::isnan(v)) throw OutOfRangeException("Node '" + name_ + "': value is not a number");
    if (v < lo) {
      std::snprintf(text, sizeof text, "value %.17g is below the minimum %.17g", v, lo);
      throw OutOfRangeException("Node '" + name_ + "': " + text);
    }
    if (v > hi) {
      std::snprintf(text, sizeof text, "value %.17g is above the maximum %.17g", v, hi);
      throw OutOfRangeException("Node '" + name_ + "': " + text);
    }
  }

  // IFloat
  void SetValue(double value, bool verify) override { WriteChecked(Number::Float(value), verify); }
  double GetValue(bool verify, bool ignoreCache) override {
    AutoLock lock(map_.GetLock());
    double v = ReadChecked(ignoreCache).asFloat();
    if (verify) Verify(v);
    return v;
  }
  double GetMin() override { return Locked(&NodeImpl::Min).asFloat(); }
  double GetMax() override { return Locked(&NodeImpl::Max).asFloat(); }
  bool HasInc() override { return inc_.given; }
  EIncMode GetIncMode() override { return inc_.given ? fixedIncrement : noIncrement; }
  double GetInc() override { return Locked(&NodeImpl::Inc).asFloat(); }
  double_autovector_t GetListOfValidValues(bool) override { return {}; }
  ERepresentation GetRepresentation() override { return representation_; }
  gcstring GetUnit() const override { return unit_; }
  EDisplayNotation GetDisplayNotation() const override { return notation_; }
  int64_t GetDisplayPrecision() const override { return precision_; }
  gcstring ToString(bool verify, bool ignoreCache) override {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", GetValue(verify, ignoreCache));
    return text;
  }
  void FromString(const gcstring& value, bool verify) override {
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end) throw InvalidArgumentException("Node '" + name_ + "': '" + value.str() + "' is not a number");
    SetValue(v, verify);
  }

private:
  K k_ = K::Float;
  double stored_ = 0;
  EDisplayNotation notation_ = fnAutomatic;
  int64_t precision_ = 6;
};

class BooleanNode final : public NodeImpl, public IBoolean {
public:
  BooleanNode(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited, std::string name)
      : NodeImpl(map, xml, inherited, std::move(name)) {
    on_ = IntOf("OnValue", 1);
    off_ = IntOf("OffValue", 0);
    std::string v = Text("Value");
    stored_ = v == "true" || v == "True" ? on_ : (v.empty() || v == "false" || v == "False") ? off_ : ParseInt(v, "Value");
  }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }
  STANDIN_VALUE_COMMON

  Number Get(bool ignoreCache) override {
    EvaluationDepth depth(*this);
    int64_t raw = pValue_ ? pValue_->Get(ignoreCache).asInt() : stored_;
    return Number::Int(raw == on_ ? 1 : 0);
  }
  void Set(Number value, bool verify) override {
    EvaluationDepth depth(*this);
    int64_t raw = value.asInt() != 0 ? on_ : off_;
    if (pValue_) pValue_->Set(Number::Int(raw), verify);
    else stored_ = raw;
    map_.NoteWritten(this);
  }
  Number Min() override { return Number::Int(0); }
  Number Max() override { return Number::Int(1); }

  void SetValue(bool value, bool verify) override { WriteChecked(Number::Int(value ? 1 : 0), verify); }
  bool GetValue(bool, bool ignoreCache) const override {
    return const_cast<BooleanNode*>(this)->ReadChecked(ignoreCache).asInt() != 0;
  }
  gcstring ToString(bool verify, bool ignoreCache) override { return GetValue(verify, ignoreCache) ? "1" : "0"; }
  void FromString(const gcstring& value, bool verify) override {
    std::string v = value.str();
    if (v == "1" || v == "true" || v == "True") SetValue(true, verify);
    else if (v == "0" || v == "false" || v == "False") SetValue(false, verify);
    else throw InvalidArgumentException("Node '" + name_ + "': '" + v + "' is not a boolean");
  }

private:
  int64_t on_ = 1, off_ = 0, stored_ = 0;
};

class CommandNode final : public NodeImpl, public ICommand {
public:
  CommandNode(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited, std::string name)
      : NodeImpl(map, xml, inherited, std::move(name)) {
    commandValue_ = IntOf("CommandValue", 1);
    pCommandValue_ = RefOf("pCommandValue");
    stored_ = IntOf("Value", 0);
  }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }
  STANDIN_VALUE_COMMON
  void Resolve() override {
    NodeImpl::Resolve();
    ResolveRef(pCommandValue_);
  }
  void ValueEdges(std::vector<NodeImpl*>& edges) const override {
    NodeImpl::ValueEdges(edges);
    if (pCommandValue_) edges.push_back(pCommandValue_.node);
  }
  int64_t CommandValue() { return pCommandValue_ ? pCommandValue_->Get(false).asInt() : commandValue_; }
  Number Get(bool ignoreCache) override { return Number::Int(pValue_ ? pValue_->Get(ignoreCache).asInt() : stored_); }

  void Execute(bool verify) override {
    WriteScope scope(map_);
    CheckWritable();
    int64_t v = CommandValue();
    if (pValue_) pValue_->Set(Number::Int(v), verify);
    else stored_ = v;
    map_.NoteWritten(this);
    scope.Done();
  }
  // Done once the device has moved the value away from the command value.
  bool IsDone(bool) override {
    AutoLock lock(map_.GetLock());
    EAccessMode m = GetAccessMode();
    if (m == NI || m == NA) throw AccessException("Node '" + name_ + "' is not available (access mode " + AccessModeName(m) + ")");
    if (!pValue_) return true;
    if (m == WO) return true;
    return pValue_->Get(true).asInt() != CommandValue();
  }
  gcstring ToString(bool, bool) override { return IsDone(true) ? "1" : "0"; }
  void FromString(const gcstring&, bool verify) override { Execute(verify); }

private:
  int64_t commandValue_ = 1, stored_ = 0;
  Ref pCommandValue_;
};

class StringNode final : public NodeImpl, public IString {
public:
  StringNode(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited, std::string name)
      : NodeImpl(map, xml, inherited, std::move(name)) {
    isRegister_ = kind_ == "StringReg";
    if (isRegister_) ParseRegister();
    stored_ = Text("Value");
  }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
  STANDIN_VALUE_COMMON

  std::string Read(bool ignoreCache) {
    if (!isRegister_) return stored_;
    std::vector<uint8_t> bytes(static_cast<size_t>(Length()));
    if (bytes.empty()) return {};  // a register of no bytes holds the empty text
    ReadRegister(bytes.data(), static_cast<int64_t>(bytes.size()), ignoreCache);
    const char* p = reinterpret_cast<const char*>(bytes.data());
    return std::string(p, strnlen(p, bytes.size()));
  }
  void SetValue(const gcstring& value, bool) override {
    WriteScope scope(map_);
    CheckWritable();
    std::string text(value.c_str());
    if (isRegister_) {
      int64_t len = Length();
      if (static_cast<int64_t>(text.size()) > len)
        throw OutOfRangeException("Node '" + name_ + "': the text of " + std::to_string(text.size()) +
                                  " characters does not fit its " + std::to_string(len) + " bytes");
      std::vector<uint8_t> bytes(static_cast<size_t>(len), 0);
      std::memcpy(bytes.data(), text.data(), text.size());
      WriteRegister(bytes.data(), len);
    } else {
      stored_ = text;
      map_.NoteWritten(this);
    }
    scope.Done();
  }
  gcstring GetValue(bool, bool ignoreCache) override {
    AutoLock lock(map_.GetLock());
    CheckReadable();
    return Read(ignoreCache);
  }
  int64_t GetMaxLength() override {
    AutoLock lock(map_.GetLock());
    return isRegister_ ? Length() : 65535;
  }
  gcstring ToString(bool verify, bool ignoreCache) override { return GetValue(verify, ignoreCache); }
  void FromString(const gcstring& value, bool verify) override { SetValue(value, verify); }

private:
  bool isRegister_ = false;
  std::string stored_;
};

class RegisterNode final : public NodeImpl, public IRegister {
public:
  RegisterNode(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited, std::string name)
      : NodeImpl(map, xml, inherited, std::move(name)) {
    ParseRegister();
  }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }
  STANDIN_VALUE_COMMON
  // The node's numeric hooks stay reachable beside the byte-block interface.
  using NodeImpl::Get;
  using NodeImpl::Set;

  void Set(const uint8_t* buffer, int64_t length, bool) override {
    WriteScope scope(map_);
    CheckWritable();
    CheckLength(length);
    WriteRegister(buffer, length);
    scope.Done();
  }
  void Get(uint8_t* buffer, int64_t length, bool verify, bool ignoreCache) override {
    AutoLock lock(map_.GetLock());
    RecordRegisterRead(verify, ignoreCache);
    CheckReadable();
    int64_t full = CheckLength(length);
    std::vector<uint8_t> bytes(static_cast<size_t>(full));
    ReadRegister(bytes.data(), full, ignoreCache);
    if (length > 0) std::memcpy(buffer, bytes.data(), static_cast<size_t>(length));
  }
  int64_t GetLength() override {
    AutoLock lock(map_.GetLock());
    return Length();
  }
  int64_t GetAddress() override {
    AutoLock lock(map_.GetLock());
    return Address();
  }
  gcstring ToString(bool verify, bool ignoreCache) override {
    std::vector<uint8_t> bytes(static_cast<size_t>(GetLength()));
    Get(bytes.data(), static_cast<int64_t>(bytes.size()), verify, ignoreCache);
    std::string out;
    char hex[3];
    for (auto b : bytes) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      out += hex;
    }
    return out;
  }
  void FromString(const gcstring& value, bool verify) override {
    std::string s = value.str();
    if (s.rfind("0x", 0) == 0) s = s.substr(2);
    if (s.size() % 2) throw InvalidArgumentException("Node '" + name_ + "': odd number of hex digits");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < s.size(); i += 2) {
      char* end = nullptr;
      std::string pair = s.substr(i, 2);
      unsigned long v = std::strtoul(pair.c_str(), &end, 16);
      if (*end) throw InvalidArgumentException("Node '" + name_ + "': '" + value.str() + "' is not hex bytes");
      bytes.push_back(static_cast<uint8_t>(v));
    }
    Set(bytes.data(), static_cast<int64_t>(bytes.size()), verify);
  }

private:
  int64_t CheckLength(int64_t length) {
    int64_t full = Length();
    if (length < 0 || length > full)
      throw OutOfRangeException("Node '" + name_ + "': length " + std::to_string(length) + " exceeds the register's " +
                                std::to_string(full) + " bytes");
    return full;
  }
};

class EnumEntryNode final : public NodeImpl, public IEnumEntry {
public:
  EnumEntryNode(NodeMapImpl& map, pugi::xml_node xml, std::string name) : NodeImpl(map, xml, {}, std::move(name)) {
    value_ = IntOf("Value", 0);
    numeric_ = FloatOf("NumericValue", static_cast<double>(value_));
    symbolic_ = Has("Symbolic") ? Text("Symbolic") : std::string(xml.attribute("Name").value());
    selfClearing_ = Text("IsSelfClearing") == "Yes";
  }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }
  STANDIN_VALUE_COMMON
  EAccessMode BaseAccess() override { return RO; }
  Number Get(bool) override { return Number::Int(value_); }
  int64_t GetValue() override { return value_; }
  gcstring GetSymbolic() const override { return symbolic_; }
  double GetNumericValue() override { return numeric_; }
  bool IsSelfClearing() override { return selfClearing_; }
  gcstring ToString(bool, bool) override { return symbolic_; }
  void FromString(const gcstring&, bool) override {
    throw AccessException("Node '" + name_ + "' is not writable (access mode RO)");
  }
  bool Available() const {
    EAccessMode m = GetAccessMode();
    return m != NI && m != NA;
  }

private:
  int64_t value_ = 0;
  double numeric_ = 0;
  std::string symbolic_;
  bool selfClearing_ = false;
};

class EnumerationNode final : public NodeImpl, public IEnumeration {
public:
  EnumerationNode(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited, std::string name)
      : NodeImpl(map, xml, inherited, std::move(name)) {
    stored_ = IntOf("Value", 0);
  }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
  STANDIN_VALUE_COMMON
  void AddEntry(EnumEntryNode* entry) { entries_.push_back(entry); }
  void ReadEdges(std::vector<NodeImpl*>& edges) const override {
    NodeImpl::ReadEdges(edges);
    edges.insert(edges.end(), entries_.begin(), entries_.end());
  }

  Number Get(bool ignoreCache) override {
    EvaluationDepth depth(*this);
    return Number::Int(pValue_ ? pValue_->Get(ignoreCache).asInt() : stored_);
  }
  void Set(Number value, bool verify) override {
    EvaluationDepth depth(*this);
    int64_t v = value.asInt();
    if (verify) {
      bool found = false;
      for (auto* e : entries_)
        if (e->GetValue() == v && e->Available()) found = true;
      if (!found)
        throw OutOfRangeException("Node '" + name_ + "': no available entry has the value " + std::to_string(v));
    }
    if (pValue_) pValue_->Set(Number::Int(v), verify);
    else stored_ = v;
    map_.NoteWritten(this);
  }

  void GetSymbolics(StringList_t& symbolics) override {
    AutoLock lock(map_.GetLock());
    symbolics.clear();
    for (auto* e : entries_)
      if (e->Available()) symbolics.push_back(e->GetSymbolic());
  }
  void GetEntries(NodeList_t& entries) override {
    entries.assign(entries_.begin(), entries_.end());
  }
  void SetIntValue(int64_t value, bool verify) override { WriteChecked(Number::Int(value), verify); }
  int64_t GetIntValue(bool, bool ignoreCache) override { return ReadChecked(ignoreCache).asInt(); }
  IEnumEntry* GetEntryByName(const gcstring& symbolic) override {
    for (auto* e : entries_)
      if (e->GetSymbolic() == symbolic) return e;
    return nullptr;
  }
  IEnumEntry* GetEntry(int64_t value) override {
    for (auto* e : entries_)
      if (e->GetValue() == value) return e;
    return nullptr;
  }
  IEnumEntry* GetCurrentEntry(bool verify, bool ignoreCache) override {
    return GetEntry(GetIntValue(verify, ignoreCache));
  }
  gcstring ToString(bool verify, bool ignoreCache) override {
    IEnumEntry* e = GetCurrentEntry(verify, ignoreCache);
    if (!e) throw OutOfRangeException("Node '" + name_ + "': no entry has the current value");
    return e->GetSymbolic();
  }
  void FromString(const gcstring& value, bool verify) override {
    IEnumEntry* e = GetEntryByName(value);
    if (!e) throw InvalidArgumentException("Node '" + name_ + "' has no entry '" + value.str() + "'");
    SetIntValue(e->GetValue(), verify);
  }

private:
  int64_t stored_ = 0;
  std::vector<EnumEntryNode*> entries_;
};

class CategoryNode final : public NodeImpl, public ICategory {
public:
  using NodeImpl::NodeImpl;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }
  STANDIN_VALUE_COMMON
  EAccessMode BaseAccess() override { return RO; }
  void GetFeatures(FeatureList_t& features) override {
    features.clear();
    for (auto& r : Features())
      if (auto* v = dynamic_cast<IValue*>(r.node)) features.push_back(v);
  }
  gcstring ToString(bool, bool) override { return ""; }
  void FromString(const gcstring&, bool) override {
    throw AccessException("Node '" + name_ + "' is not writable (access mode RO)");
  }
};

std::string EnumEntryNodeName(const std::string& enumeration, const std::string& entry) {
  return "EnumEntry_" + enumeration + "_" + entry;
}

std::unique_ptr<NodeImpl> CreateNode(NodeMapImpl& map, pugi::xml_node xml, pugi::xml_node inherited,
                                     const std::string& name) {
  std::string k = xml.name();
  if (k == "Integer" || k == "IntReg" || k == "MaskedIntReg" || k == "StructEntry" || k == "IntSwissKnife" ||
      k == "IntConverter")
    return std::make_unique<IntegerNode>(map, xml, inherited, name);
  if (k == "Float" || k == "FloatReg" || k == "SwissKnife" || k == "Converter")
    return std::make_unique<FloatNode>(map, xml, inherited, name);
  if (k == "Boolean") return std::make_unique<BooleanNode>(map, xml, inherited, name);
  if (k == "Command") return std::make_unique<CommandNode>(map, xml, inherited, name);
  if (k == "String" || k == "StringReg") return std::make_unique<StringNode>(map, xml, inherited, name);
  if (k == "Register") return std::make_unique<RegisterNode>(map, xml, inherited, name);
  if (k == "Enumeration") return std::make_unique<EnumerationNode>(map, xml, inherited, name);
  if (k == "EnumEntry") return std::make_unique<EnumEntryNode>(map, xml, name);
  if (k == "Category") return std::make_unique<CategoryNode>(map, xml, inherited, name);
  if (k == "Port") return std::make_unique<PortNode>(map, xml, name);
  return nullptr;
}

void AttachEntry(NodeImpl* enumeration, NodeImpl* entry) {
  static_cast<EnumerationNode*>(enumeration)->AddEntry(static_cast<EnumEntryNode*>(entry));
}

RegisterReadFlags LastRegisterReadFlags() {
  const unsigned flags = lastRegisterRead;
  return {(flags & 1u) != 0, (flags & 2u) != 0};
}

}  // namespace genicam_standin
