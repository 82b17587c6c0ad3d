#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "formula.h"
#include "genapi_test_support.h"

using namespace genapi_test;
using genicam_standin::Formula;
using genicam_standin::Number;

namespace {

// A node map with integer constants A = 5 and B = 9 and one knife over them.
std::string KnifeXml(const char* kind, const std::string& formula) {
  const std::string escaped = XmlEscaped(formula);
  return std::string("<RegisterDescription>") +
         "<Integer Name='A'><Value>5</Value></Integer><Integer Name='B'><Value>9</Value></Integer>"
         "<Float Name='X'><Value>2.5</Value></Float>"
         "<" + kind + " Name='K'><pVariable Name='A'>A</pVariable><pVariable Name='B'>B</pVariable>"
         "<pVariable Name='X'>X</pVariable><Formula>" + escaped + "</Formula></" + kind + ">"
         "<Port Name='Device'/></RegisterDescription>";
}

}  // namespace

TEST(Formulas, IntegerKnivesFollowIntegerArithmetic) {
  struct Case {
    const char* formula;
    int64_t value;
  } cases[] = {
      {"(2+3)*4", 20},      {"7/2", 3},          {"-7/2", -3},          {"7%3", 1},          {"-7%3", -1},
      {"1<<4", 16},         {"256>>4", 16},      {"(A>B)?A:B", 9},      {"(A<B)?A:B", 5},    {"2**10", 1024},
      {"2**3**2", 512},     {"-2**2", -4},       {"A=5", 1},            {"A<>5", 0},         {"A>=5 && B<=9", 1},
      {"A>5 || B<9", 0},    {"0xFF & 0x0F", 15}, {"0xF0 | 0x0F", 255},  {"6 ^ 3", 5},        {"~0", -1},
      {"ABS(-4)", 4},       {"SGN(-9)", -1},     {"NEG(3)", -3},        {"SQRT(17)", 4},     {"A+B*2-1", 22},
      {"1 + 2 * 3 << 1", 14}, {"A = 5 ? 100 : 200", 100}, {"X*2", 4},  {"2**-1", 0},        {"(1=1)+(2<>2)", 1},
  };
  for (const auto& c : cases) {
    CNodeMapRef ref;
    ref._LoadXMLFromString(KnifeXml("IntSwissKnife", c.formula).c_str());
    CIntegerPtr k(ref->GetNode("K"));
    EXPECT_EQ(k->GetValue(), c.value) << c.formula;
    EXPECT_EQ(k->GetNode()->GetAccessMode(), RO) << c.formula;
  }
}

TEST(Formulas, FloatKnivesFollowFloatingPointArithmetic) {
  struct Case {
    const char* formula;
    double value;
  } cases[] = {
      {"SQRT(2)", 1.4142135623730951}, {"7/2", 3.5},  {"X*2", 5.0},          {"PI", 3.141592653589793},
      {"E", 2.718281828459045},        {"LN(E)", 1},  {"LG(1000)", 3},       {"EXP(0)", 1},
      {"SIN(0)+COS(0)", 1},            {"TAN(0)", 0}, {"ASIN(1)*2", 3.141592653589793},
      {"ACOS(1)", 0},                  {"ATAN(1)*4", 3.141592653589793}, {"TRUNC(-2.7)", -2},
      {"FLOOR(-2.5)", -3},             {"CEIL(2.1)", 3}, {"ROUND(2.5)", 3},   {"ROUND(-2.5)", -3},
      {"X > 2 ? 1.5 : 0.5", 1.5},      {"2**0.5", 1.4142135623730951}, {"7%2.5", 2},
  };
  for (const auto& c : cases) {
    CNodeMapRef ref;
    ref._LoadXMLFromString(KnifeXml("SwissKnife", c.formula).c_str());
    EXPECT_NEAR(CFloatPtr(ref->GetNode("K"))->GetValue(), c.value, 1e-12) << c.formula;
  }
}

TEST(Formulas, ConvertersMapBothWaysAndTakeTheirRangeFromTheTarget) {
  const char* xml =
      "<RegisterDescription>"
      "<Converter Name='Exposure'><pVariable Name='OFS'>Offset</pVariable>"
      "<FormulaTo>FROM*10+OFS</FormulaTo><FormulaFrom>(TO-OFS)/10</FormulaFrom><pValue>Raw</pValue>"
      "<Slope>Increasing</Slope></Converter>"
      "<Integer Name='Offset'><Value>0</Value></Integer>"
      "<IntConverter Name='Half'><FormulaTo>FROM*2</FormulaTo><FormulaFrom>TO/2</FormulaFrom><pValue>Raw</pValue>"
      "</IntConverter>"
      "<IntConverter Name='Down'><FormulaTo>1000-FROM</FormulaTo><FormulaFrom>1000-TO</FormulaFrom>"
      "<pValue>Small</pValue><Slope>Decreasing</Slope></IntConverter>"
      "<IntReg Name='Raw'><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
      "<Integer Name='Small'><Value>10</Value><Min>0</Min><Max>100</Max></Integer>"
      "<Port Name='Device'/></RegisterDescription>";
  MemoryPort port;
  CNodeMapRef ref;
  Load(ref, xml, &port);
  CFloatPtr exposure(ref->GetNode("Exposure"));
  exposure->SetValue(12.3);
  EXPECT_EQ(port.bytes[0], 123);
  EXPECT_DOUBLE_EQ(exposure->GetValue(), 12.3);
  EXPECT_DOUBLE_EQ(exposure->GetMax(), 429496729.5);
  CIntegerPtr half(ref->GetNode("Half"));
  EXPECT_EQ(half->GetValue(), 61);
  half->SetValue(100);
  EXPECT_EQ(port.bytes[0], 200);
  CIntegerPtr down(ref->GetNode("Down"));
  EXPECT_EQ(down->GetValue(), 990);
  EXPECT_EQ(down->GetMin(), 900);
  EXPECT_EQ(down->GetMax(), 1000);
  EXPECT_THROW(down->SetValue(899), GenICam_3_2_TAVREN::OutOfRangeException);
}

// A write of `from` through a converter of `kind` whose FormulaTo is
// `formula`, onto `target`: Raw (an 8-byte signed register), Narrow (4 bytes,
// unsigned) or RawFloat (an 8-byte float register). Whether it was refused as
// out of range, and whether every register kept its bytes.
struct ConverterWrite {
  bool refused = false, kept = false;
};

ConverterWrite WriteThroughConverter(const std::string& kind, const char* formula, const char* target, double from,
                                     bool verify) {
  const std::string xml =
      "<RegisterDescription><" + kind + " Name='C'><FormulaTo>" + XmlEscaped(formula) +
      "</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>" + target + "</pValue></" + kind + ">"
      "<IntReg Name='Raw'><Address>0</Address><Length>8</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Sign>Signed</Sign></IntReg>"
      "<IntReg Name='Narrow'><Address>8</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"
      "<FloatReg Name='RawFloat'><Address>16</Address><Length>8</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort></FloatReg>"
      "<Port Name='Device'/></RegisterDescription>";
  MemoryPort port;
  const int64_t keptInt = 1234;
  const uint32_t keptNarrow = 77;
  const double keptFloat = 12.5;
  std::memcpy(port.bytes.data(), &keptInt, 8);
  std::memcpy(port.bytes.data() + 8, &keptNarrow, 4);
  std::memcpy(port.bytes.data() + 16, &keptFloat, 8);
  const std::vector<uint8_t> before = port.bytes;
  CNodeMapRef ref;
  Load(ref, xml, &port);
  ConverterWrite result;
  try {
    if (kind == "IntConverter") CIntegerPtr(ref->GetNode("C"))->SetValue(static_cast<int64_t>(from), verify);
    else CFloatPtr(ref->GetNode("C"))->SetValue(from, verify);
  } catch (const GenICam_3_2_TAVREN::OutOfRangeException&) {
    result.refused = true;
  }
  result.kept = port.bytes == before;
  return result;
}

// A write whose FormulaTo gives an infinity or NaN is refused as out of range
// and the register keeps its value: no register holds such a value, and an
// integer one would have been given its type's limit or 0.
TEST(Formulas, AConverterWriteToAnInfinityOrNaNIsRefusedAndTheRegisterKeepsItsValue) {
  const char* formulas[] = {"1/(FROM-FROM)", "-1/(FROM-FROM)", "(FROM-FROM)/(FROM-FROM)", "SQRT(0-1-FROM)",
                            "LN(FROM-FROM)", "FROM*1E308*10"};
  for (const char* target : {"Raw", "RawFloat"}) {
    for (const char* formula : formulas) {
      for (const bool verify : {true, false}) {
        const std::string what = std::string(target) + ", " + formula + (verify ? "" : ", no verify");
        const ConverterWrite w = WriteThroughConverter("Converter", formula, target, 3.0, verify);
        EXPECT_TRUE(w.refused) << what;
        EXPECT_TRUE(w.kept) << what;
      }
    }
  }
  // A finite result is written as before.
  MemoryPort port;
  CNodeMapRef ref;
  Load(ref, "<RegisterDescription><Converter Name='C'><FormulaTo>FROM*2</FormulaTo><FormulaFrom>TO/2</FormulaFrom>"
            "<pValue>Raw</pValue></Converter><IntReg Name='Raw'><Address>0</Address><Length>8</Length>"
            "<AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign></IntReg>"
            "<Port Name='Device'/></RegisterDescription>",
       &port);
  CFloatPtr(ref->GetNode("C"))->SetValue(3.0);
  EXPECT_EQ(port.bytes[0], 6);
}

// A converter write whose FormulaTo gives what its register cannot hold (an
// infinity, a value beyond int64, or beyond the register's length and sign)
// is refused as out of range, verified or not, for integer and float
// converters alike, and the register keeps its value; a result it holds is
// still written.
TEST(Formulas, AConverterWriteBeyondItsRegisterIsRefusedAndTheRegisterKeepsItsValue) {
  struct Case {
    const char* formula;
    const char* target;
    bool refusedInt, refusedFloat;  // by the IntConverter, by the Converter
  };
  const Case cases[] = {
      {"LN(FROM-FROM)", "Raw", true, true},       {"EXP(1000)", "Raw", true, true},
      {"FROM*1E30", "Raw", true, true},           {"FROM*FROM*FROM", "Raw", true, true},
      {"0-FROM*FROM*FROM", "Raw", true, true},    {"FROM**5", "Raw", true, true},
      {"FROM*FROM", "Narrow", true, true},        {"0-FROM", "Narrow", true, true},
      {"FROM*FROM", "Raw", false, false},         {"FROM*1000", "Narrow", false, false},
      // int64 arithmetic cannot give it; a float register holds it
      {"FROM*FROM*FROM", "RawFloat", true, false},
  };
  for (const char* kind : {"IntConverter", "Converter"}) {
    for (const Case& c : cases) {
      const bool refused = std::string(kind) == "IntConverter" ? c.refusedInt : c.refusedFloat;
      for (const bool verify : {true, false}) {
        const std::string what = std::string(kind) + " " + c.formula + " to " + c.target + (verify ? "" : ", no verify");
        const ConverterWrite w = WriteThroughConverter(kind, c.formula, c.target, 3e6, verify);
        EXPECT_EQ(w.refused, refused) << what;
        EXPECT_EQ(w.kept, refused) << what;
      }
    }
  }
}

// A float node over an integer register: a value no int64 stands for is
// refused, verified or not, instead of writing the type's limit or 0.
TEST(Formulas, AFloatWriteNoIntegerStandsForIsRefusedAndTheRegisterKeepsItsValue) {
  const char* xml =
      "<RegisterDescription><Float Name='F'><pValue>Raw</pValue></Float>"
      "<IntReg Name='Raw'><Address>0</Address><Length>8</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Sign>Signed</Sign></IntReg><Port Name='Device'/></RegisterDescription>";
  MemoryPort port;
  const int64_t kept = 1234;
  std::memcpy(port.bytes.data(), &kept, 8);
  const std::vector<uint8_t> before = port.bytes;
  CNodeMapRef ref;
  Load(ref, xml, &port);
  CFloatPtr f(ref->GetNode("F"));
  for (const double v : {1e30, -1e19, HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    for (const bool verify : {true, false}) {
      EXPECT_THROW(f->SetValue(v, verify), GenICam_3_2_TAVREN::OutOfRangeException) << v << " " << verify;
      EXPECT_EQ(port.bytes, before) << v << " " << verify;
    }
  }
  f->SetValue(-2.5e18, false);
  int64_t written = 0;
  std::memcpy(&written, port.bytes.data(), 8);
  EXPECT_EQ(written, -2500000000000000000);
}

// Ranges still saturate and plain integer formulas still wrap: only a write
// refuses what int64 cannot hold.
TEST(Formulas, OverflowIsRefusedOnlyWhenAsked) {
  using genicam_standin::IntOverflow;
  const Formula f = Formula::Parse("0x7FFFFFFFFFFFFFFF + 1", {});
  EXPECT_EQ(f.Evaluate(true, {}).asInt(), INT64_MIN);
  EXPECT_EQ(f.Evaluate(true, {}, IntOverflow::Saturate).asInt(), INT64_MAX);
  EXPECT_THROW(f.Evaluate(true, {}, IntOverflow::Refuse), std::overflow_error);
  for (const char* text : {"2**62*2", "0-(0-0x7FFFFFFFFFFFFFFF-1)", "(0-0x7FFFFFFFFFFFFFFF-1)/(0-1)",
                           "ABS(0-0x7FFFFFFFFFFFFFFF-1)", "1E19", "EXP(44)", "3**40"}) {
    EXPECT_THROW(Formula::Parse(text, {}).Evaluate(true, {}, IntOverflow::Refuse), std::overflow_error) << text;
  }
  for (const char* text : {"2**62+(2**62-1)", "0-0x7FFFFFFFFFFFFFFF-1", "(0-2)**63", "3**39", "EXP(43)"}) {
    EXPECT_NO_THROW(Formula::Parse(text, {}).Evaluate(true, {}, IntOverflow::Refuse)) << text;
  }
}

TEST(Formulas, ConstantsExpressionsAndDivisionByZero) {
  const char* xml =
      "<RegisterDescription>"
      "<IntSwissKnife Name='K'><pVariable Name='A'>A</pVariable><Constant Name='C'>10</Constant>"
      "<Expression Name='TWICE'>A*2</Expression><Formula>TWICE+C</Formula></IntSwissKnife>"
      "<IntSwissKnife Name='Div'><pVariable Name='Z'>Zero</pVariable><Formula>1/Z</Formula></IntSwissKnife>"
      "<SwissKnife Name='FDiv'><pVariable Name='Z'>Zero</pVariable><Formula>1/Z</Formula></SwissKnife>"
      "<Integer Name='A'><Value>4</Value></Integer><Integer Name='Zero'><Value>0</Value></Integer>"
      "<Port Name='Device'/></RegisterDescription>";
  CNodeMapRef ref;
  ref._LoadXMLFromString(xml);
  EXPECT_EQ(CIntegerPtr(ref->GetNode("K"))->GetValue(), 18);
  EXPECT_THROW(CIntegerPtr(ref->GetNode("Div"))->GetValue(), GenICam_3_2_TAVREN::RuntimeException);
  EXPECT_TRUE(std::isinf(CFloatPtr(ref->GetNode("FDiv"))->GetValue()));
}

TEST(Formulas, MalformedFormulasAreRefusedWithTheReason) {
  for (const char* bad : {"", "1+", "(1", "1)", "FOO(1)", "UNKNOWN", "1 ? 2", "SQRT 2", "1 +* 2"}) {
    EXPECT_THROW(Formula::Parse(bad, {"A"}), std::invalid_argument) << bad;
  }
  std::string deep(5000, '(');
  EXPECT_THROW(Formula::Parse(deep + "1" + std::string(5000, ')'), {}), std::invalid_argument);
  std::string minus(5000, '-');
  EXPECT_THROW(Formula::Parse(minus + "1", {}), std::invalid_argument);
  auto f = Formula::Parse("A * 3", {"A"});
  int reads = 0;
  EXPECT_EQ(f.Evaluate(true, [&](size_t) { ++reads; return Number::Int(7); }).asInt(), 21);
  EXPECT_EQ(reads, 1);
  // The branch not taken is not read.
  auto g = Formula::Parse("1 ? 2 : A", {"A"});
  EXPECT_EQ(g.Evaluate(true, [&](size_t) -> Number { throw std::logic_error("read"); }).asInt(), 2);
  // Integer overflow wraps instead of being undefined.
  EXPECT_EQ(Formula::Parse("0x7FFFFFFFFFFFFFFF + 1", {}).Evaluate(true, {}).asInt(), INT64_MIN);
  EXPECT_EQ(Formula::Parse("(0-0x7FFFFFFFFFFFFFFF-1) / (0-1)", {}).Evaluate(true, {}).asInt(), INT64_MIN);
}

namespace {

// Runs `job` on a thread with a 1 MiB stack, as an application's worker may have.
void OnSmallStack(const std::function<void()>& job) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&job)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// "<first><op><term 1><op><term 2>..." with `count` terms after the first.
std::string Chain(const std::string& first, int count, const std::function<std::string(int)>& term) {
  std::string s = first;
  for (int i = 1; i <= count; ++i) s += term(i);
  return s;
}

// Loads the knife, reads it and drops the node map: the value as text, or the error.
std::string ReadKnife(const char* kind, const std::string& formula) {
  try {
    CNodeMapRef ref;
    ref._LoadXMLFromString(KnifeXml(kind, formula).c_str());
    INode* k = ref->GetNode("K");
    if (std::string(kind) == "IntSwissKnife") return std::to_string(CIntegerPtr(k)->GetValue());
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", CFloatPtr(k)->GetValue());
    return text;
  } catch (const GenICam_3_2_TAVREN::GenericException& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace

// A description is input: a formula of 100,000 terms is evaluated, parsed and
// dropped without deep recursion, on the main thread and on a small stack, with
// the precedence and associativity of a short one.
TEST(Formulas, LongOperatorChainsEvaluateWithoutDeepRecursion) {
  const int n = 100000;
  const int64_t half = n / 2;
  struct Case {
    const char* kind;
    std::string formula;
    std::string value;
  } cases[] = {
      {"IntSwissKnife", Chain("1", n - 1, [](int) { return "+1"; }), std::to_string(n)},
      {"SwissKnife", Chain("1", n - 1, [](int) { return "+1"; }), std::to_string(n)},
      // Left-associative: every term is taken off the running difference.
      {"IntSwissKnife", Chain(std::to_string(2 * n), n, [](int) { return "-1"; }), std::to_string(n)},
      // Products bind before sums: k*3 - k*2 adds k.
      {"IntSwissKnife", Chain("0", static_cast<int>(half), [](int k) {
         return "+" + std::to_string(k) + "*3-" + std::to_string(k) + "*2";
       }), std::to_string(half * (half + 1) / 2)},
      {"SwissKnife", Chain("0", static_cast<int>(half), [](int k) {
         return "+" + std::to_string(k) + "*3-" + std::to_string(k) + "*2";
       }), std::to_string(half * (half + 1) / 2)},
      // Every operator class in one chain over the variables A = 5 and B = 9: each
      // group adds 1, and the comparison, && and || at the end bind loosest.
      {"IntSwissKnife", Chain("0", n / 10, [](int) { return "+(A*B-44)/1%7+(B<<1>>1)-B+(A&4)/4-(A|B^B&A)/5+-~0-1+A**0"; }) +
                            " = " + std::to_string(n / 10) + " && B > A || 0",
       "1"},
      {"SwissKnife", Chain("0.5", n - 1, [](int) { return "*1+0.5-0.5"; }), "0.5"},
      {"IntSwissKnife", Chain("A", n - 1, [](int) { return "^B"; }), std::to_string(5 ^ 9)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadKnife(c.kind, c.formula), c.value) << c.kind << " " << c.formula.substr(0, 60);
    std::string onSmallStack;
    OnSmallStack([&] { onSmallStack = ReadKnife(c.kind, c.formula); });
    EXPECT_EQ(onSmallStack, c.value) << c.kind << " " << c.formula.substr(0, 60) << " on a 1 MiB stack";
  }
}

// Nesting that the grammar can only express by recursion is refused at a depth
// that a small stack holds, also when it runs to 100,000 levels.
TEST(Formulas, DeepNestingIsRefusedOnASmallStackToo) {
  const int n = 100000;
  const std::string nested[] = {
      std::string(n, '(') + "1" + std::string(n, ')'),
      std::string(n, '-') + "1",
      Chain("1", n, [](int) { return "?1:0"; }),
      Chain("2", n, [](int) { return "**1"; }),
      Chain("1", n, [](int) { return "+(1"; }) + std::string(n, ')'),
  };
  for (const auto& formula : nested) {
    for (const char* kind : {"IntSwissKnife", "SwissKnife"}) {
      const std::string text = ReadKnife(kind, formula);
      EXPECT_NE(text.find("nested too deeply"), std::string::npos) << formula.substr(0, 40) << " -> " << text;
      std::string onSmallStack;
      OnSmallStack([&] { onSmallStack = ReadKnife(kind, formula); });
      EXPECT_EQ(onSmallStack, text) << formula.substr(0, 40);
    }
  }
  // Nesting just inside the limit still works on a small stack.
  const std::string deepest = std::string(90, '(') + "1" + std::string(90, ')') + "+" + std::string(190, '-') + "1";
  std::string value;
  OnSmallStack([&] { value = ReadKnife("IntSwissKnife", deepest); });
  EXPECT_EQ(value, "2");
}
