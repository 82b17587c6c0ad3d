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

// A thread's objects go before the library's: at process exit the main
// thread's record is destroyed before the unload closes what the consumer left
// open. The plain flags live as long as the thread itself, so a report made
// after that finds the record gone and is dropped.
thread_local bool t_recordGone = false;
thread_local int32_t t_guardDepth = 0;

struct RecordHolder {
  LastErrorRecord record;
  ~RecordHolder() { t_recordGone = true; }
};
thread_local RecordHolder t_holder;

LastErrorRecord* Record() { return t_recordGone ? nullptr : &t_holder.record; }

}  // namespace

void LastErrorStore::Set(GC_ERROR code, const std::string& text) {
  if (t_guardDepth > 0) return;
  if (LastErrorRecord* record = Record()) *record = {code, text, generation_.load(), true};
}

void LastErrorStore::Get(GC_ERROR& code, std::string& text) {
  uint64_t now = generation_.load();
  LastErrorRecord* record = Record();
  if (!record) {
    code = GenTL::GC_ERR_SUCCESS;
    text = "No Error";
    return;
  }
  if (!record->made || record->generation != now) *record = {GenTL::GC_ERR_SUCCESS, "No Error", now, true};
  code = record->code;
  text = record->text;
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
