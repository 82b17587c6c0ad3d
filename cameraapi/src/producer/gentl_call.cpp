#include "producer/gentl_call.h"

#include <vector>

#include "producer/gentl_error.h"

namespace vision::internal {

Exception MakeGenTLCallException(GenTLProxy& proxy, const std::string& name) {
  GenTL::GC_ERROR code = GenTL::GC_ERR_ERROR;
  size_t size = 0;
  GenTL::GC_ERROR r = proxy.GCGetLastError(&code, nullptr, &size);
  if (r != GenTL::GC_ERR_SUCCESS) return Exception(GCGetLastErrorFailureText(r));
  if (size > kMaxProducerAnswerBytes) return Exception(AnswerTooLargeText("GCGetLastError", size));
  std::vector<char> text(size + 1, '\0');
  r = proxy.GCGetLastError(&code, size == 0 ? nullptr : text.data(), &size);
  if (r != GenTL::GC_ERR_SUCCESS) return Exception(GCGetLastErrorFailureText(r));
  return Exception("[Function: " + name + " | Error: " + std::string(text.data()) + "]");
}

}  // namespace vision::internal
