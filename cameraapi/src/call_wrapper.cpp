#include "call_wrapper.h"

#include <exception>

namespace vision::internal {

namespace {

std::int32_t Translate(std::int32_t code, const std::exception& e) noexcept {
  StoreLastErrorNoThrow(code, e.what());
  return LibraryState::LastErrorCode();
}

}  // namespace

std::int32_t TranslateCurrentException() noexcept {
  try {
    throw;
  } catch (const AbortedException& e) {
    return Translate(3, e);
  } catch (const BadAccessException& e) {
    return Translate(4, e);
  } catch (const BadAllocException& e) {
    return Translate(5, e);
  } catch (const InternalErrorException& e) {
    return Translate(1, e);
  } catch (const InvalidAddressException& e) {
    return Translate(7, e);
  } catch (const InvalidArgumentException& e) {
    return Translate(8, e);
  } catch (const IOException& e) {
    return Translate(1, e);
  } catch (const NotAvailableException& e) {
    return Translate(14, e);
  } catch (const NotFoundException& e) {
    return Translate(11, e);
  } catch (const NotImplementedException& e) {
    return Translate(15, e);
  } catch (const NotInitializedException& e) {
    return Translate(2, e);
  } catch (const OutOfRangeException& e) {
    return Translate(12, e);
  } catch (const TimeoutException& e) {
    return Translate(13, e);
  } catch (const CTILoadingException& e) {
    return Translate(16, e);
  } catch (const Exception& e) {
    return Translate(1, e);
  } catch (const std::exception& e) {
    return Translate(1, e);
  } catch (...) {
    StoreLastErrorNoThrow(1, "Unhandled exception!");
    return LibraryState::LastErrorCode();
  }
}

}  // namespace vision::internal
