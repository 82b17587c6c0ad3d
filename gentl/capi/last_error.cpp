#include "capi/last_error.h"

#include "capi/producer_state.h"

namespace VRN_GenTL {

namespace {

struct LastErrorRecord {
  GC_ERROR code = GenTL::GC_ERR_SUCCESS;
  std::string text = "No Error";
  uint64_t generation = 0;
  bool made = false;
};

thread_local LastErrorRecord t_record;
thread_local int32_t t_guardDepth = 0;

}  // namespace

void LastErrorStore::Set(GC_ERROR code, const std::string& text) {
  if (t_guardDepth > 0) return;
  t_record = {code, text, generation_.load(), true};
}

void LastErrorStore::Get(GC_ERROR& code, std::string& text) {
  uint64_t now = generation_.load();
  if (!t_record.made || t_record.generation != now) t_record = {GenTL::GC_ERR_SUCCESS, "No Error", now, true};
  code = t_record.code;
  text = t_record.text;
}

LastErrorGuard::LastErrorGuard() { ++t_guardDepth; }
LastErrorGuard::~LastErrorGuard() {
  if (t_guardDepth > 0) --t_guardDepth;
}
bool LastErrorGuard::Raised() { return t_guardDepth > 0; }

ErrorReport::~ErrorReport() {
  try {
    LastErrors().Set(code_, text_.str());
  } catch (...) {
    // Out of memory while recording: the code still travels as the result.
  }
}

}  // namespace VRN_GenTL
