// The feature bag over a node map with selected features and a lock.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "GenApi/Persistence.h"
#include "genapi_test_support.h"

using namespace genapi_test;

namespace {

std::string IntReg(const std::string& name, int64_t address, const std::string& extra = "") {
  return "<IntReg Name=\"" + name + "\">" + extra + "<Address>" + std::to_string(address) +
         "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
         "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>";
}

// Gain selected by GainSelector (Red, Green, Blue) and by GainBank (0 to
// `lastBank`), each pair its own register; ExposureTime locked while
// ExposureAuto is not Off.
std::string Description(int64_t lastBank = 1) {
  return "<RegisterDescription>"
         "<Enumeration Name=\"GainSelector\"><EnumEntry Name=\"Red\"><Value>0</Value></EnumEntry>"
         "<EnumEntry Name=\"Green\"><Value>1</Value></EnumEntry><EnumEntry Name=\"Blue\"><Value>2</Value></EnumEntry>"
         "<pValue>GainSelectorReg</pValue><pSelected>Gain</pSelected><Streamable>Yes</Streamable></Enumeration>" +
         IntReg("GainSelectorReg", 0x100) +
         "<Integer Name=\"GainBank\"><pValue>GainBankReg</pValue><Min>0</Min><Max>" + std::to_string(lastBank) +
         "</Max><pSelected>Gain</pSelected><Streamable>Yes</Streamable></Integer>" + IntReg("GainBankReg", 0x104) +
         IntReg("Gain", 0x200,
                "<Streamable>Yes</Streamable><pIndex Offset=\"64\">GainSelector</pIndex>"
                "<pIndex Offset=\"4\">GainBank</pIndex>") +
         "<Integer Name=\"ExposureTime\"><pValue>ExposureTimeReg</pValue><pIsLocked>ExposureLocked</pIsLocked>"
         "<Streamable>Yes</Streamable></Integer>" +
         IntReg("ExposureTimeReg", 0x108) +
         "<Enumeration Name=\"ExposureAuto\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
         "<EnumEntry Name=\"Continuous\"><Value>2</Value></EnumEntry><pValue>ExposureAutoReg</pValue>"
         "<Streamable>Yes</Streamable></Enumeration>" +
         IntReg("ExposureAutoReg", 0x10C) +
         "<IntSwissKnife Name=\"ExposureLocked\"><pVariable Name=\"AUTO\">ExposureAuto</pVariable>"
         "<Formula>AUTO</Formula></IntSwissKnife><Port Name=\"Device\"/></RegisterDescription>";
}

class FeatureBag : public ::testing::Test {
protected:
  void SetUp() override { Load(ref, Description(), &port); }
  void Select(const char* colour, int64_t bank) {
    CEnumerationPtr(ref->GetNode("GainSelector"))->FromString(colour);
    CIntegerPtr(ref->GetNode("GainBank"))->SetValue(bank);
  }
  CIntegerPtr Gain() { return ref->GetNode("Gain"); }
  std::string Stored() {
    CFeatureBag bag;
    bag.StoreToBag(ref._Ptr());
    std::ostringstream text;
    text << bag;
    return text.str();
  }
  // The text into a bag and the bag into the node map; the errors it lists.
  std::vector<std::string> Loaded(const std::string& text, bool* written) {
    CFeatureBag bag;
    std::istringstream in(text);
    in >> bag;
    gcstring_vector errors;
    *written = bag.LoadFromBag(ref._Ptr(), true, &errors);
    std::vector<std::string> out;
    for (auto& e : errors) out.push_back(e.str());
    return out;
  }
  static int64_t StoredGain(int colour, int64_t bank) { return 10 * (colour + 1) + bank; }
  MemoryPort port;
  CNodeMapRef ref;
};

const char* const kColours[] = {"Red", "Green", "Blue"};

// The stream holds each selected value after the lines that select it, and
// the selectors as they were last; a reader of the previous format, which
// writes line after line, restores every value from it too.
TEST_F(FeatureBag, EachSelectedValueIsStoredUnderItsSelectorsAndLoadsBackLineByLine) {
  for (int c = 0; c < 3; ++c)
    for (int64_t bank = 0; bank < 2; ++bank) {
      Select(kColours[c], bank);
      Gain()->SetValue(StoredGain(c, bank));
    }
  Select("Green", 1);
  const std::string text = Stored();
  EXPECT_EQ(text,
            "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n# GenApi persistence file (version 3.2.0)\n# Device\n"
            "GainSelector\tGreen\nGainBank\t1\n"
            "GainSelector\tRed\nGainBank\t0\nGain\t10\nGainBank\t1\nGain\t11\n"
            "GainSelector\tGreen\nGainBank\t0\nGain\t20\nGainBank\t1\nGain\t21\n"
            "GainSelector\tBlue\nGainBank\t0\nGain\t30\nGainBank\t1\nGain\t31\n"
            "GainSelector\tGreen\n"
            "ExposureTime\t0\nExposureAuto\tOff\n");
  // The store put the selectors back.
  EXPECT_EQ(CEnumerationPtr(ref->GetNode("GainSelector"))->ToString(), "Green");
  EXPECT_EQ(CIntegerPtr(ref->GetNode("GainBank"))->GetValue(), 1);

  const auto restored = [&](const char* how) {
    for (int c = 0; c < 3; ++c)
      for (int64_t bank = 0; bank < 2; ++bank) {
        Select(kColours[c], bank);
        EXPECT_EQ(Gain()->GetValue(), StoredGain(c, bank)) << how << ": " << kColours[c] << bank;
      }
  };
  const auto scramble = [&] {
    for (int c = 0; c < 3; ++c)
      for (int64_t bank = 0; bank < 2; ++bank) {
        Select(kColours[c], bank);
        Gain()->SetValue(99);
      }
    Select("Blue", 0);
  };
  scramble();
  bool written = false;
  EXPECT_TRUE(Loaded(text, &written).empty());
  EXPECT_TRUE(written);
  EXPECT_EQ(CEnumerationPtr(ref->GetNode("GainSelector"))->ToString(), "Green");
  EXPECT_EQ(CIntegerPtr(ref->GetNode("GainBank"))->GetValue(), 1);
  restored("the bag");

  scramble();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    CValuePtr(ref->GetNode(line.substr(0, tab).c_str()))->FromString(line.substr(tab + 1).c_str());
  }
  EXPECT_EQ(CEnumerationPtr(ref->GetNode("GainSelector"))->ToString(), "Green");
  restored("line by line");
}

// A file stored before selected values were walked, with the value under the
// selectors of that time only, loads as it did.
TEST_F(FeatureBag, AFileOfThePreviousFormatLoadsAsBefore) {
  Select("Red", 0);
  bool written = false;
  EXPECT_TRUE(Loaded("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\nGainSelector\tBlue\nGainBank\t1\nGain\t77\n"
                     "ExposureTime\t5\nExposureAuto\tOff\n",
                     &written)
                  .empty());
  EXPECT_TRUE(written);
  EXPECT_EQ(CEnumerationPtr(ref->GetNode("GainSelector"))->ToString(), "Blue");
  EXPECT_EQ(Gain()->GetValue(), 77);
  EXPECT_EQ(port.bytes[0x200 + 2 * 64 + 4], 77);
}

// A locked feature is written once the feature that locks it is restored,
// wherever the two stand; the load answers true only when every line was
// written, and lists what was not.
TEST_F(FeatureBag, ALockedFeatureIsWrittenOnceWhatLocksItIsRestored) {
  const struct {
    const char* what;
    const char* lines;
    bool written;
    std::vector<std::string> errors;
    int64_t exposure;
  } cases[] = {
      {"the lock after", "ExposureTime\t7000\nExposureAuto\tOff\n", true, {}, 7000},
      {"the lock before", "ExposureAuto\tOff\nExposureTime\t7000\n", true, {}, 7000},
      {"the lock kept", "ExposureTime\t7000\nExposureAuto\tContinuous\n", false,
       {"Node 'ExposureTime' is not writable (access mode RO)"}, 100},
      {"a feature the map lacks", "Missing\t1\nExposureTime\t7000\nExposureAuto\tOff\n", false,
       {"Node 'Missing' not existing!"}, 7000},
  };
  CIntegerPtr exposure(ref->GetNode("ExposureTime"));
  CEnumerationPtr exposureAuto(ref->GetNode("ExposureAuto"));
  for (const auto& c : cases) {
    exposureAuto->FromString("Off");
    exposure->SetValue(100);
    exposureAuto->FromString("Continuous");
    ASSERT_THROW(exposure->SetValue(200), GenICam_3_2_TAVREN::AccessException);
    bool written = !c.written;
    EXPECT_EQ(Loaded(std::string("# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n") + c.lines, &written), c.errors)
        << c.what;
    EXPECT_EQ(written, c.written) << c.what;
    EXPECT_EQ(exposure->GetValue(), c.exposure) << c.what;
  }
}

// GainBank selected by GainSelector too (each colour its own bank) and
// listed before it: the store walks GainSelector outside GainBank, and the
// load sets them in that order, so that every colour's bank and gains come back.
TEST(FeatureBagSelectors, ASelectorThatAnotherSelectsIsWalkedInsideIt) {
  const std::string xml =
      "<RegisterDescription>"
      "<Integer Name=\"GainBank\"><pValue>GainBankReg</pValue><Min>0</Min><Max>1</Max><pSelected>Gain</pSelected>"
      "<Streamable>Yes</Streamable></Integer>" +
      IntReg("GainBankReg", 0x104, "<pIndex Offset=\"4\">GainSelector</pIndex>") +
      "<Enumeration Name=\"GainSelector\"><EnumEntry Name=\"Red\"><Value>0</Value></EnumEntry>"
      "<EnumEntry Name=\"Green\"><Value>1</Value></EnumEntry><pValue>GainSelectorReg</pValue>"
      "<pSelected>GainBank</pSelected><pSelected>Gain</pSelected><Streamable>Yes</Streamable></Enumeration>" +
      IntReg("GainSelectorReg", 0x100) +
      IntReg("Gain", 0x200,
             "<Streamable>Yes</Streamable><pIndex Offset=\"64\">GainSelector</pIndex>"
             "<pIndex Offset=\"4\">GainBank</pIndex>") +
      "<Port Name=\"Device\"/></RegisterDescription>";
  MemoryPort port;
  CNodeMapRef ref;
  Load(ref, xml, &port);
  CEnumerationPtr selector(ref->GetNode("GainSelector"));
  CIntegerPtr bank(ref->GetNode("GainBank")), gain(ref->GetNode("Gain"));
  const auto set = [&](int64_t red, int64_t green, int64_t gains) {
    for (int c = 0; c < 2; ++c) {
      selector->FromString(kColours[c]);
      for (int64_t b = 0; b < 2; ++b) {
        bank->SetValue(b);
        gain->SetValue(gains + 10 * c + b);
      }
      bank->SetValue(c == 0 ? red : green);
    }
  };
  set(1, 0, 40);
  selector->FromString("Red");
  CFeatureBag bag;
  bag.StoreToBag(ref._Ptr());
  set(0, 1, 70);
  selector->FromString("Green");
  gcstring_vector errors;
  ASSERT_TRUE(bag.LoadFromBag(ref._Ptr(), true, &errors)) << (errors.empty() ? "" : errors.front().str());
  EXPECT_EQ(selector->ToString(), "Red");
  EXPECT_EQ(bank->GetValue(), 1);
  for (int c = 0; c < 2; ++c) {
    selector->FromString(kColours[c]);
    EXPECT_EQ(bank->GetValue(), c == 0 ? 1 : 0) << kColours[c];
    for (int64_t b = 0; b < 2; ++b) {
      bank->SetValue(b);
      EXPECT_EQ(gain->GetValue(), 40 + 10 * c + b) << kColours[c] << b;
    }
  }
}

// A selector whose settings are too many to walk (an integer over a range
// without real bounds) leaves its features stored under the current settings
// only, soon.
TEST(FeatureBagSelectors, ASelectorOfTooManySettingsKeepsTheCurrentValueOnly) {
  MemoryPort port;
  CNodeMapRef ref;
  Load(ref, Description(int64_t{1} << 40), &port);
  CEnumerationPtr(ref->GetNode("GainSelector"))->FromString("Green");
  CIntegerPtr(ref->GetNode("GainBank"))->SetValue(1);
  CIntegerPtr(ref->GetNode("Gain"))->SetValue(21);
  CFeatureBag bag;
  bag.StoreToBag(ref._Ptr());
  std::ostringstream text;
  text << bag;
  EXPECT_NE(text.str().find("GainSelector\tGreen\nGainBank\t1\nGain\t21\nExposureTime"), std::string::npos)
      << text.str();
  EXPECT_EQ(CEnumerationPtr(ref->GetNode("GainSelector"))->ToString(), "Green");
  EXPECT_EQ(CIntegerPtr(ref->GetNode("GainBank"))->GetValue(), 1);
}

// A port that refuses one write with its own exception (no GenICam one), each
// write of a store and of a load in turn: the store passes the port's failure
// on with the selectors as they were; the load writes the line again and
// restores everything.
TEST_F(FeatureBag, APortsOwnFailureIsPutBackAtTheStoreAndWrittenAgainAtTheLoad) {
  struct PortRefusal : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  for (int c = 0; c < 3; ++c)
    for (int64_t bank = 0; bank < 2; ++bank) {
      Select(kColours[c], bank);
      Gain()->SetValue(StoredGain(c, bank));
    }
  Select("Green", 1);
  const std::vector<uint8_t> before = port.bytes;
  const auto refusing = [&](size_t n) {
    port.failWrite = [n, seen = size_t{0}](int64_t) mutable {
      if (++seen == n) throw PortRefusal("refused");
    };
  };
  size_t refused = 0;
  for (size_t n = 1; n < 100; ++n, ++refused) {
    refusing(n);
    CFeatureBag bag;
    bool threw = false;
    try {
      bag.StoreToBag(ref._Ptr());
    } catch (const PortRefusal&) {
      threw = true;
    }
    port.failWrite = nullptr;
    if (!threw) break;
    EXPECT_EQ(port.bytes, before) << "write " << n;
  }
  EXPECT_GT(refused, 2u);
  const std::string text = Stored();
  for (size_t n = 1; n < 40; ++n) {
    Select("Blue", 0);
    Gain()->SetValue(99);
    refusing(n);
    bool written = false;
    const auto errors = Loaded(text, &written);
    port.failWrite = nullptr;
    EXPECT_TRUE(written) << "write " << n << ": " << (errors.empty() ? "" : errors.front());
    EXPECT_EQ(port.bytes, before) << "write " << n;
  }
  // Refused for good: the port's exception, once every line is listed.
  port.failWrite = [](int64_t) { throw PortRefusal("refused"); };
  CFeatureBag bag;
  std::istringstream in(text);
  in >> bag;
  gcstring_vector errors;
  EXPECT_THROW(bag.LoadFromBag(ref._Ptr(), true, &errors), PortRefusal);
  port.failWrite = nullptr;
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front().str(), "Node 'GainSelector' could not be written: refused");
}

}  // namespace
