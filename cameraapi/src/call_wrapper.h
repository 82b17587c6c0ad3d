#pragma once
// Every export runs its body through CallAndTranslateExceptions: the
// initialisation test for flag 0, then the body, whose exceptions become
// return codes and the calling thread's last error. Nothing escapes.

#include <cstdint>
#include <exception>

#include "exceptions.h"
#include "library_state.h"

namespace vision::internal {

namespace detail {

inline std::int32_t Translate(std::int32_t code, const std::exception& e) noexcept {
  StoreLastErrorNoThrow(code, e.what());
  return LibraryState::LastErrorCode();
}

}  // namespace detail

template <class Body>
std::int32_t CallAndTranslateExceptions(Body&& body, std::int32_t flag) noexcept {
  if (flag == 0 && !GetLibraryState().IsInitialized()) return StoreLastErrorNoThrow(2, kNotInitializedText);
  try {
    return body();
  } catch (const AbortedException& e) {
    return detail::Translate(3, e);
  } catch (const BadAccessException& e) {
    return detail::Translate(4, e);
  } catch (const BadAllocException& e) {
    return detail::Translate(5, e);
  } catch (const InternalErrorException& e) {
    return detail::Translate(1, e);
  } catch (const InvalidAddressException& e) {
    return detail::Translate(7, e);
  } catch (const InvalidArgumentException& e) {
    return detail::Translate(8, e);
  } catch (const IOException& e) {
    return detail::Translate(1, e);
  } catch (const NotAvailableException& e) {
    return detail::Translate(14, e);
  } catch (const NotFoundException& e) {
    return detail::Translate(11, e);
  } catch (const NotImplementedException& e) {
    return detail::Translate(15, e);
  } catch (const NotInitializedException& e) {
    return detail::Translate(2, e);
  } catch (const OutOfRangeException& e) {
    return detail::Translate(12, e);
  } catch (const TimeoutException& e) {
    return detail::Translate(13, e);
  } catch (const CTILoadingException& e) {
    return detail::Translate(16, e);
  } catch (const Exception& e) {
    return detail::Translate(1, e);
  } catch (const std::exception& e) {
    return detail::Translate(1, e);
  } catch (...) {
    StoreLastErrorNoThrow(1, "Unhandled exception!");
    return LibraryState::LastErrorCode();
  }
}

}  // namespace vision::internal
